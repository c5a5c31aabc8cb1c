// Writes a C++ source with its narrow string literals in CP932: every
// character outside ASCII inside an ordinary ("...") or raw (R"(...)")
// literal becomes the "\xHH" escapes of its CP932 bytes (glibc iconv), so
// any compiler makes the same bytes that GCC makes with
// -fexec-charset=CP932. Everything else is copied as it is: comments,
// u8"...", u"...", U"..." and L"..." literals stay UTF-8 or wide. The
// output begins with a #line directive naming the original file and keeps
// its line breaks, so diagnostics, __FILE__ and __LINE__ are those of the
// original.
//
//   cp932_literals INPUT OUTPUT
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Owns one iconv descriptor from UTF-8 to CP932. Copying is off because two copies would close the
// same descriptor.
class Cp932 {
public:
    Cp932() : cd_(iconv_open("CP932", "UTF-8")) {
        // When this throws, the destructor does not run, so iconv_close() never gets the invalid
        // descriptor.
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
    }
    ~Cp932() { iconv_close(cd_); }
    Cp932(const Cp932&) = delete;
    Cp932& operator=(const Cp932&) = delete;

    std::string convert(const std::string& utf8) {
        // A UTF-8 character takes at least one byte and its CP932 form at most two, so this is
        // always enough. For "日" 10 bytes are set aside, 8 are left over and the result is cut to
        // 2.
        std::string out(utf8.size() * 2 + 4, '\0');
        char* in = const_cast<char*>(utf8.data());
        std::size_t in_left = utf8.size();
        char* to = out.data();
        std::size_t out_left = out.size();
        // Puts the descriptor back to its initial state, since it is shared by all conversions.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &in, &in_left, &to, &out_left) == static_cast<std::size_t>(-1)) {
            throw std::runtime_error("not in CP932: " + utf8);
        }
        out.resize(out.size() - out_left);
        return out;
    }

private:
    iconv_t cd_;
};

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects the first byte of a character: 0xE6 gives 3. A stray continuation byte gives 1, and
// iconv then refuses it, so broken UTF-8 in a narrow literal ends in an error.
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Walks the source once from front to back. at_ is the next byte to read, and each copying method
// leaves it just behind what it has handled.
class Converter {
public:
    Converter(const std::string& text, std::string& out) : text_(text), out_(out) {}

    void run() {
        while (at_ < text_.size()) {
            char c = text_[at_];
            // Comments are tested before quotes, so that a quote or an apostrophe inside a comment
            // starts no literal.
            if (c == '/' && peek(1) == '/') {
                copy_until_line_end();
            } else if (c == '/' && peek(1) == '*') {
                copy_block_comment();
            } else if (c == '"') {
                literal(prefix_before(at_));
            } else if (c == '\'' && !after_number_or_name()) {
                copy_char_literal();
            } else {
                // Prefix letters such as "u8" are copied here like other text, so they are already
                // in the output when their quote is reached.
                out_ += c;
                ++at_;
            }
        }
    }

private:
    char peek(std::size_t ahead) const {
        return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
    }

    // The letters right before a quote that make it a literal's prefix
    // ("u8", "L", "R", "u8R" ...), when they stand alone as a word.
    std::string prefix_before(std::size_t quote) const {
        std::size_t start = quote;
        while (start > 0 && is_identifier_char(text_[start - 1])) --start;
        return text_.substr(start, quote - start);
    }

    // Tells a digit separator from a character literal: in 1'000 the word before the quote is "1",
    // so the quote is plain text, but in u'a' it is a prefix.
    bool after_number_or_name() const { return at_ > 0 && is_identifier_char(text_[at_ - 1]) &&
                                               prefix_before(at_) != "u8" && prefix_before(at_) != "u" &&
                                               prefix_before(at_) != "U" && prefix_before(at_) != "L"; }

    void copy_until_line_end() {
        while (at_ < text_.size() && text_[at_] != '\n') out_ += text_[at_++];
    }

    void copy_block_comment() {
        std::size_t end = text_.find("*/", at_ + 2);
        end = end == std::string::npos ? text_.size() : end + 2;
        out_.append(text_, at_, end - at_);
        at_ = end;
    }

    void copy_char_literal() {
        std::size_t start = at_++;
        while (at_ < text_.size() && text_[at_] != '\'' && text_[at_] != '\n') {
            // A backslash takes the next character with it, so '\'' does not end at its second
            // quote.
            at_ += text_[at_] == '\\' ? 2 : 1;
        }
        ++at_;
        std::string literal = text_.substr(start, at_ - start);
        for (char c : literal) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                throw std::runtime_error("a character literal outside ASCII: " + literal);
            }
        }
        out_ += literal;
    }

    void literal(const std::string& prefix) {
        // "u8R" is raw with the encoding "u8" and is kept; "R" and no prefix at all leave an empty
        // encoding, which means narrow.
        bool raw = !prefix.empty() && prefix.back() == 'R';
        std::string encoding = raw ? prefix.substr(0, prefix.size() - 1) : prefix;
        bool narrow = encoding.empty();
        if (raw) {
            raw_literal(narrow);
        } else {
            ordinary_literal(narrow);
        }
    }

    void ordinary_literal(bool narrow) {
        out_ += text_[at_++];  // the opening quote
        bool escaped_last = false;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_];
            if (c == '\\') {
                // Both characters go out together, so an escaped quote does not end the literal.
                // The backslash also ends a hex escape before it, and no split is needed.
                out_ += text_.substr(at_, 2);
                at_ += 2;
                escaped_last = false;
                continue;
            }
            if (narrow && static_cast<unsigned char>(c) >= 0x80) {
                std::size_t length = utf8_length(static_cast<unsigned char>(c));
                append_escapes(cp932_.convert(text_.substr(at_, length)));
                at_ += length;
                escaped_last = true;
                continue;
            }
            // A hex escape in C++ takes as many digits as follow. "日A" becomes "\x93\xfa" "A", two
            // literals the compiler joins again; without the split the A would belong to the
            // second escape.
            if (escaped_last && is_hex_digit(c)) {
                out_ += "\" \"";  // a hex digit would run on into the escape
            }
            out_ += c;
            ++at_;
            escaped_last = false;
        }
        out_ += '"';
        ++at_;
    }

    // A raw literal holding characters outside ASCII becomes ordinary
    // literals, one per source line, so that the line count stays.
    void raw_literal(bool narrow) {
        std::size_t open = text_.find('(', at_);
        // For R"x(...)x" the delimiter is "x" and the text ends at )x" only, so brackets and
        // quotes inside do not end it.
        std::string delimiter = text_.substr(at_ + 1, open - at_ - 1);
        std::string close = ")" + delimiter + "\"";
        std::size_t end = text_.find(close, open);
        if (open == std::string::npos || end == std::string::npos) {
            throw std::runtime_error("an unterminated raw literal");
        }
        std::string body = text_.substr(open + 1, end - open - 1);
        std::size_t after = end + close.size();
        bool ascii = true;
        for (char c : body) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (!narrow || ascii) {
            out_.append(text_, at_, after - at_);
            at_ = after;
            return;
        }
        // run() has already copied the prefix, which for a narrow raw literal is just this letter.
        out_.resize(out_.size() - 1);  // the "R" of the prefix
        out_ += '"';
        bool escaped_last = false;
        for (std::size_t i = 0; i < body.size();) {
            char c = body[i];
            auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x80) {
                std::size_t length = utf8_length(byte);
                append_escapes(cp932_.convert(body.substr(i, length)));
                i += length;
                escaped_last = true;
                continue;
            }
            if (c == '\n') {
                // Writes the escape for the line feed, closes the literal, breaks the line for
                // real and opens the next literal, so later code keeps its line number.
                out_ += "\\n\"\n\"";
            } else if (c == '"' || c == '\\') {
                // A raw literal holds these two as plain characters; an ordinary one needs the
                // backslash before them.
                out_ += '\\';
                out_ += c;
            } else if (c == '\t') {
                out_ += "\\t";
            } else if (c == '\r') {
                out_ += "\\r";
            } else {
                if (escaped_last && is_hex_digit(c)) out_ += "\" \"";
                out_ += c;
            }
            escaped_last = false;
            ++i;
        }
        out_ += '"';
        at_ = after;
    }

    // Every byte is escaped, ASCII values too: the second byte of a CP932 character can be 0x5C,
    // which would act as a backslash if written bare.
    void append_escapes(const std::string& bytes) {
        static const char kHex[] = "0123456789abcdef";
        for (char b : bytes) {
            auto byte = static_cast<unsigned char>(b);
            out_ += "\\x";
            out_ += kHex[byte >> 4];
            out_ += kHex[byte & 0x0F];
        }
    }

    // Both are references, so the source text and the output string must outlive the converter.
    const std::string& text_;
    std::string& out_;
    std::size_t at_ = 0;
    Cp932 cp932_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: cp932_literals INPUT OUTPUT\n";
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary);
    if (!input) {
        std::cerr << "cp932_literals: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream text;
    text << input.rdbuf();
    // The directive gives the number 1 to the line after it, which is the first line of the input.
    std::string converted = std::string("#line 1 \"") + argv[1] + "\"\n";
    try {
        // The temporary string from text.str() lives until the end of this statement, so run()
        // must be called within it.
        Converter(text.str(), converted).run();
    } catch (const std::exception& error) {
        std::cerr << argv[1] << ": " << error.what() << "\n";
        return 1;
    }
    // The result is written beside the target and renamed at the end, so a failed conversion or a
    // reported write error leaves an earlier output as it was.
    std::string temporary = std::string(argv[2]) + ".new";
    {
        // The block closes the file before the rename.
        std::ofstream output(temporary, std::ios::binary);
        output << converted;
        if (!output) {
            std::cerr << "cp932_literals: cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "cp932_literals: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
