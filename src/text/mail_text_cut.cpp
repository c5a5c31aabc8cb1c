/*
 * Steps through a mail text unit by unit and finds the last place where it can end within a byte
 * limit with no character or stretch left open. Each step reads the mode left by the one before
 * and updates it, so units must be visited in order, starting from the mode that holds at the
 * first byte. cut_mail_text pairs each position with the closing bytes its mode needs, and
 * copy_mail_text carries out the resulting cut.
 */
#include "text/mail_text_cut.h"

#include <algorithm>
#include <cstring>

#include "common/character_mark.h"
#include "common/text.h"

namespace qavo {

namespace {

constexpr char kEsc = '\x1B';
constexpr char kShiftOut = '\x0E';
constexpr char kShiftIn = '\x0F';

// Works whether char is signed or not: a byte from 0x80 on is either negative or above 0x7E, and
// fails both ways.
bool is_jis_byte(char c) { return c >= 0x21 && c <= 0x7E; }

// An ESC at text[at]: the sequence it starts, if any.
MailTextUnit escape_unit(std::string_view text, std::size_t at, JisMode& mode) {
    // Incomplete units reach exactly to the end of the text, so a walk that adds up lengths stops
    // there. `mode` changes only once the third byte completes a known sequence.
    std::size_t left = text.size() - at;
    if (left == 1) {
        return {1, false};
    }
    char second = text[at + 1];
    if (second == '#') {
        // A character mark is one unit and leaves the mode as it was.
        char32_t ignored;
        if (std::size_t mark = read_character_mark(text, at, ignored)) {
            return {mark, true};
        }
        if (is_cut_character_mark(text, at)) {
            return {left, false};
        }
        return {1, true};
    }
    if (second != '$' && second != '(') {
        return {1, true};
    }
    if (left == 2) {
        return {2, false};
    }
    char third = text[at + 2];
    if (second == '$' && (third == 'B' || third == '@')) {
        mode = JisMode::two_byte;
    } else if (second == '(' && (third == 'B' || third == 'J')) {
        mode = JisMode::ascii;
    } else if (second == '(' && third == 'I') {
        mode = JisMode::katakana;
    } else {
        return {1, true};
    }
    return {3, true};
}

}  // namespace

MailTextUnit mail_text_unit_in_full(std::string_view text, std::size_t at, JisMode& mode) {
    char c = text[at];
    // Checked before the mode, so a sequence also ends a shift-out stretch. A line end, by
    // contrast, leaves `mode` as it is, unlike in convert_to_shift_jis.
    if (c == kEsc) {
        return escape_unit(text, at, mode);
    }
    bool last = at + 1 == text.size();
    switch (mode) {
        case JisMode::two_byte:
            if (is_jis_byte(c)) {
                if (last) {
                    return {1, false};
                }
                // A 7-bit byte without a partner is a unit of one, so an ESC after it still starts
                // its own unit.
                return {is_jis_byte(text[at + 1]) ? std::size_t{2} : std::size_t{1}, true};
            }
            return {1, true};
        case JisMode::katakana:
            return {1, true};
        case JisMode::shift_out:
            if (c == kShiftIn) {
                mode = JisMode::ascii;
            }
            return {1, true};
        case JisMode::ascii:
            break;
    }
    if (c == kShiftOut) {
        mode = JisMode::shift_out;
        return {1, true};
    }
    if (is_lead_byte(c)) {
        return last ? MailTextUnit{1, false} : MailTextUnit{2, true};
    }
    return {1, true};
}

JisMode mail_text_end_mode(std::string_view text, JisMode start) {
    JisMode mode = start;
    for (std::size_t at = 0; at < text.size();) {
        if (mode == JisMode::ascii) {
            at = plain_mail_text_end(text, at);
            if (at == text.size()) {
                break;
            }
        }
        at += mail_text_unit_in_full(text, at, mode).length;
    }
    return mode;
}

std::string_view mail_text_close(JisMode mode) {
    switch (mode) {
        case JisMode::ascii:
            return {};
        case JisMode::shift_out:
            // The views point at string literals, so a MailTextCut can carry them beyond this
            // call.
            return {"\x0F", 1};
        case JisMode::two_byte:
        case JisMode::katakana:
            break;
    }
    return {"\x1B(B", 3};
}

MailTextCut cut_mail_text(std::string_view text, std::size_t limit) {
    MailTextCut best;
    JisMode mode = JisMode::ascii;
    for (std::size_t at = 0; at < text.size();) {
        if (mode == JisMode::ascii) {
            // Every byte of a plain run is a place to cut that needs no close.
            std::size_t end = plain_mail_text_end(text.substr(0, std::min(text.size(), limit)), at);
            // The scan saw at most `limit` bytes, so `end` needs no further check. Without
            // progress, the step below decides.
            if (end > at) {
                at = end;
                best = {at, {}};
                continue;
            }
        }
        MailTextUnit unit = next_mail_text_unit(text, at, mode);
        if (!unit.complete || at + unit.length > limit) {
            break;
        }
        at += unit.length;
        std::string_view close = mail_text_close(mode);
        // `best` stays behind `at` when the close no longer fits. With limit 7 and ESC $ B
        // followed by two pairs, the cut after the escape needs 3 + 3 bytes and is kept; after the
        // first pair it would need 5 + 3, so the result stays at length 3.
        if (at + close.size() <= limit) {
            best = {at, close};
        }
    }
    return best;
}

std::size_t copy_mail_text(char* target, std::size_t capacity, std::string_view text) {
    if (capacity == 0) {
        return 0;
    }
    MailTextCut cut = cut_mail_text(text, capacity - 1);
    // memmove lets `text` lie in `target` itself. The text must move before the close is written,
    // which could otherwise overwrite source bytes still needed.
    if (cut.length > 0) {
        std::memmove(target, text.data(), cut.length);
    }
    if (!cut.close.empty()) {
        std::memcpy(target + cut.length, cut.close.data(), cut.close.size());
    }
    std::size_t length = cut.length + cut.close.size();
    target[length] = '\0';
    return length;
}

}  // namespace qavo
