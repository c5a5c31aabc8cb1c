/*
 * Masks and unmasks items in a memory block with a one-byte XOR, either constant or moving on by a
 * step for each byte. Key and step bytes are computed by the same XOR helper, which never yields
 * 0. The writer and the reader start at a top index and move down, checking the room for a whole
 * item before they touch the block. A failed check is remembered, so a caller can run a series of
 * operations and test ok() once at the end.
 */
#include "config/scrambler.h"

namespace qavo {

int FillerGenerator::draw() {
    // A linear congruential generator; the top 15 bits of the low word are
    // the draw. Filler only has to look random.
    state_ = state_ * 214013u + 2531011u;
    // With seed 1 the state becomes 2745024, and its bits 16 to 30 give 41. The state is unsigned,
    // so the multiplication simply wraps.
    return static_cast<int>((state_ >> 16) & 0x7FFF);
}

std::uint8_t xor_or_fallback(const std::uint8_t* bytes, std::size_t length) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < length; ++i) {
        x ^= bytes[i];
    }
    // A mask of 0 would leave the text readable. Two bytes 0x21 and 0x21, for example, cancel to 0
    // and give the fallback.
    return x == 0 ? kFallbackKeyByte : x;
}

void set_key(SettingsKey& key, const std::uint8_t* bytes, std::size_t length) {
    // Cleared first, so bytes past the new length are 0; `bytes` must therefore not point into
    // `key`.
    key = SettingsKey{};
    if (length > kMaxKeyLength) {
        length = kMaxKeyLength;
    }
    for (std::size_t i = 0; i < length; ++i) {
        key.bytes[i] = bytes[i];
    }
    key.length = length;
    key.key_byte = xor_or_fallback(key.bytes, length);
}

std::uint8_t step_byte_of(std::string_view pop3_user) {
    return xor_or_fallback(reinterpret_cast<const std::uint8_t*>(pop3_user.data()), pop3_user.size());
}

std::uint8_t rolling_mask(std::uint8_t key_byte, std::uint8_t step_byte, std::size_t j) {
    // A step of 0x80 would repeat the mask after two bytes. Key byte 0x5A with that step gives
    // 0x5A, 0x95, 0xD0 instead.
    unsigned step = step_byte == kReplacedStepByte ? kSubstituteStepByte : step_byte;
    return static_cast<std::uint8_t>((key_byte + j * step) & 0xFF);
}

// --- DownwardWriter ---------------------------------------------------------

bool DownwardWriter::reserve(std::size_t count) {
    // The item needs next_ down to next_ - count + 1: at index 20 with lowest 19, two bytes fit
    // and three fail.
    if (ok_ && next_ - static_cast<long>(count) + 1 < lowest_) {
        ok_ = false;
    }
    return ok_;
}

void DownwardWriter::byte(std::uint8_t value) {
    if (reserve(1)) {
        block_[next_--] = value;
    }
}

void DownwardWriter::pair(std::uint16_t value) {
    if (reserve(2)) {
        block_[next_--] = static_cast<std::uint8_t>(value & 0xFF);
        block_[next_--] = static_cast<std::uint8_t>(value >> 8);
    }
}

void DownwardWriter::xored(std::string_view bytes, std::uint8_t key_byte) {
    if (reserve(bytes.size())) {
        for (char c : bytes) {
            block_[next_--] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ key_byte);
        }
    }
}

void DownwardWriter::rolling(std::string_view bytes, std::uint8_t key_byte, std::uint8_t step_byte) {
    if (reserve(bytes.size())) {
        for (std::size_t j = 0; j < bytes.size(); ++j) {
            block_[next_--] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(bytes[j]) ^
                                                        rolling_mask(key_byte, step_byte, j));
        }
    }
}

void DownwardWriter::counted(std::string_view text, std::uint8_t key_byte) {
    if (text.size() > 0xFF) {
        ok_ = false;
        return;
    }
    // Room is checked for length byte and text together, so the item is written whole or not at
    // all.
    if (reserve(text.size() + 1)) {
        byte(static_cast<std::uint8_t>(text.size()));
        xored(text, key_byte);
    }
}

void DownwardWriter::skip(std::size_t count) {
    if (reserve(count)) {
        next_ -= static_cast<long>(count);
    }
}

std::size_t DownwardWriter::used() const { return static_cast<std::size_t>(top_ - next_); }

// --- DownwardReader ---------------------------------------------------------

bool DownwardReader::take(std::size_t count) {
    // has() also tests ok_, so after one failure even a shorter read is refused.
    if (!has(count)) {
        ok_ = false;
    }
    return ok_;
}

std::uint8_t DownwardReader::byte() { return take(1) ? block_[next_--] : 0; }

std::uint16_t DownwardReader::pair() {
    if (!take(2)) {
        return 0;
    }
    unsigned low = block_[next_--];
    unsigned high = block_[next_--];
    return static_cast<std::uint16_t>(low | (high << 8));
}

void DownwardReader::xored(char* target, std::size_t count, std::uint8_t key_byte) {
    if (take(count)) {
        for (std::size_t j = 0; j < count; ++j) {
            target[j] = static_cast<char>(block_[next_--] ^ key_byte);
        }
    }
}

void DownwardReader::rolling(char* target, std::size_t count, std::uint8_t key_byte,
                             std::uint8_t step_byte) {
    if (take(count)) {
        for (std::size_t j = 0; j < count; ++j) {
            target[j] = static_cast<char>(block_[next_--] ^ rolling_mask(key_byte, step_byte, j));
        }
    }
}

std::uint8_t DownwardReader::peek(std::size_t offset) const {
    return has(offset + 1) ? block_[next_ - static_cast<long>(offset)] : 0;
}

void DownwardReader::skip(std::size_t count) {
    if (take(count)) {
        next_ -= static_cast<long>(count);
    }
}

}  // namespace qavo
