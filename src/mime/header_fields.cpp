#include "mime/header_fields.h"

#include <algorithm>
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
    raw_only,     // taken as it arrived only (pick_raw_header_field)
};

struct KnownField {
    std::string_view name;  // without the colon
    HeaderField field;
    Take take;
    HeaderFields::Text HeaderFields::*text;
};

constexpr KnownField kKnownFields[] = {
    {"Subject", HeaderField::subject, Take::widened, &HeaderFields::subject},
    {"Date", HeaderField::date, Take::text, &HeaderFields::date},
    {"From", HeaderField::from, Take::text, &HeaderFields::from},
    {"Cc", HeaderField::cc, Take::text, &HeaderFields::cc},
    {"Reply-To", HeaderField::reply_to, Take::text, &HeaderFields::reply_to},
    {"To", HeaderField::to, Take::text, &HeaderFields::to},
    {"Message-Id", HeaderField::message_id, Take::text, &HeaderFields::message_id},
    {"References", HeaderField::references, Take::tail_ids, &HeaderFields::references},
    {"In-Reply-To", HeaderField::in_reply_to, Take::text, &HeaderFields::in_reply_to},
    {"Content-Type", HeaderField::content_type, Take::text, &HeaderFields::content_type},
    {"Content-ID", HeaderField::content_id, Take::angle_token, &HeaderFields::content_id},
    {"Content-Transfer-Encoding", HeaderField::transfer_encoding, Take::transfer_encoding, nullptr},
    {"X-Mailer", HeaderField::x_mailer, Take::mailer, nullptr},
    {"Content-Disposition", HeaderField::content_disposition, Take::raw_only, nullptr},
};

constexpr std::size_t kLongestName = 25;  // Content-Transfer-Encoding

// The table is in the order of HeaderField, so a field's entry is found
// without a search.
constexpr bool in_field_order() {
    for (std::size_t i = 0; i < std::size(kKnownFields); ++i) {
        if (static_cast<std::size_t>(kKnownFields[i].field) != i) {
            return false;
        }
    }
    return true;
}
static_assert(in_field_order());

const KnownField& known_field(HeaderField field) { return kKnownFields[static_cast<std::size_t>(field)]; }

// The known field whose name, in any case, stands before the first colon
// of `text`: one compare of lengths per field, and one of letters for the
// field of the right length (a name holds no colon, so no other can match).
const KnownField* known_field_named(std::string_view text) {
    const void* colon = std::memchr(text.data(), ':', std::min(text.size(), kLongestName + 1));
    if (colon == nullptr) {
        return nullptr;
    }
    auto length = static_cast<std::size_t>(static_cast<const char*>(colon) - text.data());
    for (const KnownField& known : kKnownFields) {
        if (known.name.size() == length && starts_equal_nocase(text.data(), known.name.data(), length)) {
            return &known;
        }
    }
    return nullptr;
}

const KnownField* known_field_named(const char* field) {
    return known_field_named(std::string_view(field, ::strnlen(field, kLongestName + 1)));
}

// The value of a field text whose name is followed by its colon and a
// blank; null when the colon is not followed by a blank ("Subject:abc"
// gives nothing to pick).
const char* value_to_pick(const KnownField& known, const char* field) {
    const char* after_colon = field + known.name.size() + 1;
    return *after_colon == ' ' ? after_colon + 1 : nullptr;
}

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

bool named_header_field(std::string_view line, HeaderField& field) {
    const KnownField* known = known_field_named(line);
    if (known == nullptr) {
        return false;
    }
    field = known->field;
    return true;
}

void pick_raw_header_field(const char* field, HeaderFields& fields) {
    if (const KnownField* known = known_field_named(field)) {
        pick_raw_header_field(known->field, field, fields);
    }
}

void pick_raw_header_field(HeaderField named, const char* field, HeaderFields& fields) {
    if (named != HeaderField::content_type && named != HeaderField::content_disposition) {
        return;
    }
    const char* value = value_to_pick(known_field(named), field);
    if (value == nullptr) {
        return;
    }
    if (named == HeaderField::content_type) {
        assign_mail_text(fields.raw_content_type, value);
    } else {
        assign_mail_text(fields.raw_content_disposition, value);
        fields.seen |= field_bit(HeaderField::content_disposition);
    }
}

void pick_header_field(const char* field, HeaderFields& fields) {
    if (const KnownField* known = known_field_named(field)) {
        pick_header_field(known->field, field, fields);
    }
}

void pick_header_field(HeaderField named, const char* field, HeaderFields& fields) {
    const KnownField& known = known_field(named);
    const char* value = value_to_pick(known, field);
    if (value == nullptr || known.take == Take::raw_only) {
        return;
    }
    fields.seen |= field_bit(known.field);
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
        case Take::raw_only:
            break;
    }
}

}  // namespace qavo
