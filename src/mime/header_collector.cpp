#include "mime/header_collector.h"

#include <cstring>

#include "text/mail_text_cut.h"
#include "mime/encoded_words.h"

namespace qavo {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Where the value of the field in `text` begins: behind the colon and the
// blanks after it.
std::size_t value_start(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return 0;
    }
    std::size_t at = colon + 1;
    while (at < text.size() && is_blank(text[at])) {
        ++at;
    }
    return at;
}

bool is_id_start(std::string_view text, std::size_t at) {
    char c = text[at];
    char before = text[at - 1];
    return !is_blank(c) && (is_blank(before) || (c == '<' && before == '>'));
}

// "Subject:<tab>x" is picked like "Subject: x": a tab that separates the
// name from the value becomes the blank the field tables expect. Tabs in
// the value stay as they were sent.
void blank_after_field_name(char* field, std::size_t length) {
    const char* colon = static_cast<const char*>(std::memchr(field, ':', length));
    if (colon != nullptr && colon + 1 < field + length && colon[1] == '\t') {
        field[colon + 1 - field] = ' ';
    }
}

}  // namespace

bool is_field_line(std::string_view line) {
    if (line.empty() || !is_ascii_letter(line[0])) {
        return false;
    }
    const void* first_colon = std::memchr(line.data(), ':', line.size());
    if (first_colon == nullptr) {
        return false;
    }
    // Before the first colon, most lines hold nothing but plain 7-bit bytes,
    // which cannot open a stretch: that colon counts.
    auto colon = static_cast<std::size_t>(static_cast<const char*>(first_colon) - line.data());
    if (seven_bit_plain_end(line.substr(0, colon), 0) == colon) {
        return true;
    }
    JisMode mode = JisMode::ascii;
    for (std::size_t at = 0; at < line.size();) {
        if (line[at] == ':' && mode == JisMode::ascii) {
            return true;
        }
        at += next_mail_text_unit(line, at, mode).length;
    }
    return false;
}

void HeaderCollector::reset() {
    keep_dump_ = true;
    picked_ = ~HeaderFieldSet{0};
    empty_out();
}

void HeaderCollector::reset(HeaderFieldSet picked) {
    keep_dump_ = false;
    picked_ = picked;
    empty_out();
}

void HeaderCollector::empty_out() {
    field_named_ = false;
    started_ = false;
    field_skipped_ = false;
    field_open_ = false;
    keep_tail_ = false;
    field_cut_ = false;
    field_length_ = 0;
    dump_length_ = 0;
    dump_[0] = '\0';
    fields_.clear();
}

void HeaderCollector::add_line(std::string_view line) {
    started_ = true;
    if (field_open_ && !is_field_line(line)) {
        continue_field(line);
    } else {
        begin_field(line);
    }
}

void HeaderCollector::finish() { end_field(); }

void HeaderCollector::begin_field(std::string_view line) {
    end_field();
    field_open_ = true;
    field_cut_ = false;
    field_length_ = 0;
    field_mode_ = JisMode::ascii;
    field_named_ = named_header_field(line, named_field_);
    keep_tail_ = field_named_ && named_field_ == HeaderField::references;
    field_skipped_ = !keep_dump_ && !(field_named_ && (picked_ & field_bit(named_field_)) != 0);
    if (!field_skipped_) {
        append_to_field(line);
    }
}

void HeaderCollector::continue_field(std::string_view line) {
    if (field_skipped_) {
        return;
    }
    // A line ends in ASCII: a stretch that its sender left open ends with it.
    if (field_mode_ != JisMode::ascii) {
        append_to_field(mail_text_close(field_mode_));
    }
    // Unfolding takes away the line end only: the white space that begins
    // the continuation is part of the value. (Between two encoded words the
    // decoder drops it.)
    extend_field(line);
}

void HeaderCollector::add_rest_of_line(std::string_view piece) {
    if (!field_open_) {
        add_line(piece);
        return;
    }
    if (field_skipped_) {
        return;
    }
    extend_field(piece);
    // The piece before may have ended inside an escape sequence: the mode
    // is read again over the whole field, not from the piece alone.
    field_mode_ = mail_text_end_mode(std::string_view(field_, field_length_));
}

// More of the value; a References field makes room by dropping old ids.
void HeaderCollector::extend_field(std::string_view text) {
    std::size_t room = kFieldCapacity - 1 - field_length_;
    if (text.size() > room && keep_tail_) {
        drop_oldest_ids(text.size());
    }
    append_to_field(text);
}

void HeaderCollector::append_to_field(std::string_view text) {
    std::size_t room = kFieldCapacity - 1 - field_length_;
    if (text.size() > room) {
        text = text.substr(0, room);
        field_cut_ = true;
    }
    if (!text.empty()) {
        std::memcpy(field_ + field_length_, text.data(), text.size());
        field_length_ += text.size();
        field_mode_ = mail_text_end_mode(text, field_mode_);
    }
}

// Drops whole ids from the front of the value until `room_needed` bytes are
// free; false when even an empty value leaves too little room.
bool HeaderCollector::drop_oldest_ids(std::size_t room_needed) {
    std::string_view field(field_, field_length_);
    std::size_t start = value_start(field);
    std::size_t free_now = kFieldCapacity - 1 - field_length_;
    if (start == 0 || room_needed > free_now + (field_length_ - start)) {
        return false;
    }
    std::size_t cut = start + (room_needed - free_now);
    while (cut < field_length_ && !is_id_start(field, cut)) {
        ++cut;
    }
    std::memmove(field_ + start, field_ + cut, field_length_ - cut);
    field_length_ -= cut - start;
    field_mode_ = mail_text_end_mode(std::string_view(field_, field_length_));
    field_cut_ = true;  // no longer the whole field: it stays out of the dump
    return true;
}

void HeaderCollector::end_field() {
    if (!field_open_) {
        return;
    }
    field_open_ = false;
    if (field_skipped_) {
        return;
    }
    field_[field_length_] = '\0';
    // A field that its first line named keeps that name through decoding
    // (a known name is letters and hyphens); any other is looked at again
    // once decoded, as it is kept.
    if (field_named_) {
        pick_raw_header_field(named_field_, field_, fields_);
    }
    char decoded[kFieldCapacity];
    std::size_t n = decode_encoded_words(std::string_view(field_, field_length_), decoded,
                                         sizeof decoded);
    for (std::size_t i = 0; i < n; ++i) {
        char& c = decoded[i];
        if (c == '\r' || c == '\n' || c == '\0') {
            c = ' ';
        }
    }
    blank_after_field_name(decoded, n);
    if (keep_dump_ && !field_cut_ && dump_length_ + n + 1 < kDumpCapacity) {
        std::memcpy(dump_ + dump_length_, decoded, n);
        dump_length_ += n;
        dump_[dump_length_++] = '\n';
        dump_[dump_length_] = '\0';
    }
    if (field_named_) {
        pick_header_field(named_field_, decoded, fields_);
    } else {
        pick_header_field(decoded, fields_);
    }
}

}  // namespace qavo
