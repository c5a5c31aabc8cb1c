#include "page_kit/form_text.h"

#include <cstddef>
#include <cstring>

#include "common/text.h"
#include "text/japanese_text.h"
#include "config/configuration.h"
#include "http/connection.h"
#include "http/response_writer.h"

namespace qavo {

namespace {

bool is_trail_byte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

const char* attribute_entity(char c) {
    switch (c) {
    case '"':
        return "&quot;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return "&amp;";
    default:
        return nullptr;
    }
}

// Collects escaped bytes and writes them in plain mode piece by piece.
class PieceWriter {
public:
    explicit PieceWriter(Connection& connection) : connection_(connection) {}
    ~PieceWriter() { flush(); }
    void add(const char* bytes, std::size_t length) {
        if (used_ + length > sizeof piece_) flush();
        std::memcpy(piece_ + used_, bytes, length);
        used_ += length;
    }
    void flush() {
        if (used_ != 0) write_text(connection_, std::string_view(piece_, used_));
        used_ = 0;
    }

private:
    Connection& connection_;
    char piece_[1024];
    std::size_t used_ = 0;
};

}  // namespace

void write_attribute_text(Connection& connection, std::string_view text) {
    // In ISO-2022-JP the bytes of '"' or '<' can be halves of a character;
    // in Shift_JIS they never are, so the escaping is done after conversion.
    char converted[kLineCapacity];
    std::size_t length = sjis_safe_length(text.data(), text.size(), sizeof converted - 1);
    if (length != 0) std::memcpy(converted, text.data(), length);
    length = convert_to_shift_jis(converted, length, kShiftJisKind);
    {
        PieceWriter writer(connection);
        for (std::size_t i = 0; i < length; ++i) {
            char c = converted[i];
            if (is_lead_byte(c)) {
                if (i + 1 < length && is_trail_byte(static_cast<unsigned char>(converted[i + 1]))) {
                    writer.add(converted + i, 2);
                    ++i;
                }
                // A lead byte without a trail byte would take the next byte
                // (perhaps the closing quote) into a character: dropped.
                continue;
            }
            if (const char* entity = attribute_entity(c)) {
                writer.add(entity, std::strlen(entity));
            } else {
                writer.add(&c, 1);
            }
        }
    }
    end_mail_text(connection);
}

void write_element_text(Connection& connection, std::string_view text, std::string_view quotation_mark) {
    WriteContext context = write_context(connection, configuration().settings);
    context.blank_runs_as_nbsp = false;
    constexpr unsigned kFlags = kWriteEscape;
    if (quotation_mark.empty()) {
        connection.output.write(text, kFlags, context);
    } else {
        bool first_line = true;
        while (!text.empty()) {
            // A line feed is never half of a character and always ends a JIS
            // stretch, so the text can be written line by line.
            std::size_t line_end = text.find('\n');
            std::size_t length = line_end == std::string_view::npos ? text.size() : line_end + 1;
            if (!first_line) connection.output.write(quotation_mark, kFlags, context);
            connection.output.write(text.substr(0, length), kFlags, context);
            text.remove_prefix(length);
            first_line = false;
        }
    }
    end_mail_text(connection);
}

}  // namespace qavo
