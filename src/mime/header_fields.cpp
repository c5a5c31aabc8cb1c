#include "mime/header_fields.h"

#include <cstring>

#include "common/text.h"
#include "text/japanese_text.h"
#include "text/mail_text_cut.h"

namespace qavo {

namespace {

enum class Take {
    widened,      // half-width katakana widened, then cut
    text,         // cut
    tail_ids,     // the newest whole ids
    angle_token,  // the first token between "<" and ">"
    transfer_encoding,
    mailer,
};

struct KnownField {
    std::string_view prefix;  // with the colon and the blank
    HeaderField field;
    Take take;
    HeaderFields::Text HeaderFields::*text;
};

// The first prefix that matches decides.
constexpr KnownField kKnownFields[] = {
    {"Subject: ", HeaderField::subject, Take::widened, &HeaderFields::subject},
    {"Date: ", HeaderField::date, Take::text, &HeaderFields::date},
    {"From: ", HeaderField::from, Take::text, &HeaderFields::from},
    {"Cc: ", HeaderField::cc, Take::text, &HeaderFields::cc},
    {"Reply-To: ", HeaderField::reply_to, Take::text, &HeaderFields::reply_to},
    {"To: ", HeaderField::to, Take::text, &HeaderFields::to},
    {"Message-Id: ", HeaderField::message_id, Take::text, &HeaderFields::message_id},
    {"References: ", HeaderField::references, Take::tail_ids, &HeaderFields::references},
    {"In-Reply-To: ", HeaderField::in_reply_to, Take::text, &HeaderFields::in_reply_to},
    {"Content-Type: ", HeaderField::content_type, Take::text, &HeaderFields::content_type},
    {"Content-ID: ", HeaderField::content_id, Take::angle_token, &HeaderFields::content_id},
    {"Content-Transfer-Encoding: ", HeaderField::transfer_encoding, Take::transfer_encoding,
     nullptr},
    {"X-Mailer: ", HeaderField::x_mailer, Take::mailer, nullptr},
};

constexpr std::size_t kLimit = HeaderFields::kTextCapacity - 1;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool equal_nocase(std::string_view a, const char* b) {
    return a.size() == std::strlen(b) && starts_equal_nocase(a.data(), b, a.size());
}

// "<id@host>" gives "id@host": the first run of bytes that are neither "<"
// nor ">", without the blanks around it.
std::string_view angle_token(std::string_view value) {
    std::size_t begin = value.find_first_not_of("<> \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    std::size_t end = value.find_first_of("<>", begin);
    return trim_blanks(value.substr(begin, end == std::string_view::npos ? end : end - begin));
}

// The subject is kept in Shift_JIS, so that its cut counts the characters
// the reader sees, not the escape sequences between the encoded words it
// came in (a sender's encoder may open and close a stretch for every few
// characters).
void take_widened(const char* value, HeaderFields::Text& target) {
    // ISO-2022-JP at worst takes seven bytes for one (a lone 7-bit kana
    // between two escape sequences); more input than that cannot reach the
    // capacity.
    constexpr std::size_t kEnoughInput = 7 * HeaderFields::kTextCapacity;
    MailTextCut cut = cut_mail_text(std::string_view(value), kEnoughInput);
    char text[kEnoughInput + 1];
    header_text_to_shift_jis(std::string_view(value, cut.length), text);
    // Widening at most doubles a byte; twice the room is enough for a cut
    // at the capacity.
    char widened[2 * HeaderFields::kTextCapacity];
    std::size_t n = copy_widening(widened, text, sizeof widened);
    assign_mail_text(target, std::string_view(widened, n));
}

}  // namespace

std::string_view newest_references(std::string_view value, std::size_t limit) {
    if (value.size() <= limit) {
        return value;
    }
    for (std::size_t at = value.size() - limit; at < value.size(); ++at) {
        char c = value[at];
        char before = value[at - 1];
        bool id_start = c != ' ' && (before == ' ' || (c == '<' && before == '>'));
        if (id_start) {
            return value.substr(at);
        }
    }
    return {};
}

bool names_a_picked_field(std::string_view line) {
    auto named = [line](std::string_view prefix) {
        std::size_t name_length = prefix.size() - 1;  // the name and its colon
        return line.size() >= name_length && starts_equal_nocase(line.data(), prefix.data(), name_length);
    };
    for (const KnownField& known : kKnownFields) {
        if (named(known.prefix)) {
            return true;
        }
    }
    return named("Content-Disposition: ");
}

void pick_raw_header_field(const char* field, HeaderFields& fields) {
    constexpr std::string_view kType = "Content-Type: ";
    constexpr std::string_view kDisposition = "Content-Disposition: ";
    if (starts_equal_nocase(field, kType.data(), kType.size())) {
        assign_mail_text(fields.raw_content_type, field + kType.size());
    } else if (starts_equal_nocase(field, kDisposition.data(), kDisposition.size())) {
        assign_mail_text(fields.raw_content_disposition, field + kDisposition.size());
        fields.seen |= 1u << static_cast<unsigned>(HeaderField::content_disposition);
    }
}

void pick_header_field(const char* field, HeaderFields& fields) {
    for (const KnownField& known : kKnownFields) {
        if (!starts_equal_nocase(field, known.prefix.data(), known.prefix.size())) {
            continue;
        }
        const char* value = field + known.prefix.size();
        fields.seen |= 1u << static_cast<unsigned>(known.field);
        switch (known.take) {
            case Take::widened:
                take_widened(value, fields.*known.text);
                break;
            case Take::text:
                assign_mail_text(fields.*known.text, value);
                break;
            case Take::tail_ids:
                assign_mail_text(fields.*known.text, newest_references(trim_blanks(value), kLimit));
                break;
            case Take::angle_token:
                assign_mail_text(fields.*known.text, angle_token(value));
                break;
            case Take::transfer_encoding: {
                std::string_view name = trim_blanks(value);
                if (equal_nocase(name, "quoted-printable")) {
                    fields.transfer_decoding = 2;
                } else if (equal_nocase(name, "base64")) {
                    fields.transfer_decoding = 1;
                }
                break;
            }
            case Take::mailer:
                if (has_prefix_nocase(value, "Microsoft")) {
                    fields.microsoft_mailer = true;
                }
                break;
        }
        return;
    }
}

}  // namespace qavo
