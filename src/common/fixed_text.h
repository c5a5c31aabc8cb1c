// A text of fixed capacity (bytes including the terminating NUL). Every
// write is cut at the capacity and never between the two bytes of a
// Shift_JIS double-byte character; nothing is allocated on the heap.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "common/text.h"

namespace qavo {

template <std::size_t Capacity>
class FixedText {
    static_assert(Capacity >= 1);

public:
    static constexpr std::size_t capacity = Capacity;

    FixedText() { bytes_[0] = '\0'; }
    FixedText(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose

    void clear() {
        length_ = 0;
        bytes_[0] = '\0';
    }
    void assign(std::string_view text) {
        clear();
        append(text);
    }
    // Appends as much of `text` as fits; returns false when something was cut.
    bool append(std::string_view text) {
        std::size_t room = Capacity - 1 - length_;
        std::size_t n = sjis_safe_length(text.data(), text.size(), room);
        if (n != 0) {  // an empty view may carry a null pointer
            std::memcpy(bytes_ + length_, text.data(), n);
        }
        length_ += n;
        bytes_[length_] = '\0';
        return n == text.size();
    }
    bool append(char c) { return append(std::string_view(&c, 1)); }
    FixedText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    FixedText& operator+=(std::string_view text) {
        append(text);
        return *this;
    }
    // Shortens the text to `n` bytes (no effect when already shorter); the
    // cut steps back over a lead byte that would be left alone.
    void truncate(std::size_t n) {
        if (n < length_) {
            length_ = sjis_safe_length(bytes_, length_, n);
            bytes_[length_] = '\0';
        }
    }
    // After writing into data() directly, take the length from the NUL.
    void recount() {
        bytes_[Capacity - 1] = '\0';
        length_ = std::strlen(bytes_);
    }

    const char* c_str() const { return bytes_; }
    char* data() { return bytes_; }
    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    std::string_view view() const { return {bytes_, length_}; }
    operator std::string_view() const { return view(); }  // NOLINT: implicit on purpose
    bool operator==(std::string_view other) const { return view() == other; }

private:
    char bytes_[Capacity];
    std::size_t length_ = 0;
};

}  // namespace qavo
