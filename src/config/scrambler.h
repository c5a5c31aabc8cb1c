// The scrambling of the settings file: the key taken from random bytes of
// the header, the step byte of a user block, the rolling XOR, the filler
// generator, and cursors that walk a block from its top index downward and
// never step outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qavo {

// Fixed constants of the file format: every build must use these values,
// or it cannot read the files of another.
inline constexpr std::uint8_t kFallbackKeyByte = 0x5A;      // key or step XOR that came out 0
inline constexpr std::uint8_t kReplacedStepByte = 0x80;     // a step that would repeat too soon
inline constexpr std::uint8_t kSubstituteStepByte = 0x3B;   // ... is replaced by this one

inline constexpr std::size_t kMinKeyLength = 8;
inline constexpr std::size_t kMaxKeyLength = 15;

// The pseudo-random draws behind filler bytes and key lengths: 15 bits a
// draw, seeded once per load. Not for anything secret.
class FillerGenerator {
public:
    explicit FillerGenerator(std::uint32_t seed = 1) : state_(seed) {}
    void seed(std::uint32_t seed) { state_ = seed; }
    int draw();                                   // 0 ... 32767
    std::uint8_t filler_byte() { return static_cast<std::uint8_t>(draw() & 0xFF); }
    std::uint8_t marked_filler_byte() { return static_cast<std::uint8_t>(draw() % 128 + 128); }
    std::size_t key_length() { return kMinKeyLength + static_cast<std::size_t>(draw() % 8); }

private:
    std::uint32_t state_;
};

// The key bytes stored plain at the start of the header, and their XOR.
struct SettingsKey {
    std::uint8_t bytes[kMaxKeyLength] = {};
    std::size_t length = 0;     // 0 until a file is read or a first run made one
    std::uint8_t key_byte = kFallbackKeyByte;
};

std::uint8_t xor_or_fallback(const std::uint8_t* bytes, std::size_t length);
// Sets the key from `length` bytes (8 to 15) and computes the key byte.
void set_key(SettingsKey& key, const std::uint8_t* bytes, std::size_t length);
// The step byte of a user block: XOR of the POP3 user name's bytes.
std::uint8_t step_byte_of(std::string_view pop3_user);

// Byte j of a rolling-XOR item is XORed with rolling_mask(key_byte, step, j).
std::uint8_t rolling_mask(std::uint8_t key_byte, std::uint8_t step_byte, std::size_t j);

// Writes items from a block's top index downward. A write that would pass
// below the lowest allowed index writes nothing and marks the cursor failed;
// every later write then fails too.
class DownwardWriter {
public:
    DownwardWriter(std::uint8_t* block, std::size_t top_index, std::size_t lowest_index)
        : block_(block), next_(static_cast<long>(top_index)), lowest_(static_cast<long>(lowest_index)) {}

    void byte(std::uint8_t value);
    void pair(std::uint16_t value);                       // low byte first (higher index)
    void xored(std::string_view bytes, std::uint8_t key_byte);
    void rolling(std::string_view bytes, std::uint8_t key_byte, std::uint8_t step_byte);
    void counted(std::string_view text, std::uint8_t key_byte);  // length byte, XORed text
    void skip(std::size_t count);                         // leaves the bytes as they are

    bool ok() const { return ok_; }
    long next_index() const { return next_; }             // index of the next byte to write
    std::size_t used() const;

private:
    bool reserve(std::size_t count);
    std::uint8_t* block_;
    long next_;
    long lowest_;
    long top_ = next_;
    bool ok_ = true;
};

// Reads items from a block's top index downward; a read that would pass
// below index 0 reads nothing and marks the cursor failed.
class DownwardReader {
public:
    DownwardReader(const std::uint8_t* block, std::size_t top_index)
        : block_(block), next_(static_cast<long>(top_index)) {}

    std::uint8_t byte();
    std::uint16_t pair();
    // Reads `count` bytes XORed with the key byte, or rolling, into `target`.
    void xored(char* target, std::size_t count, std::uint8_t key_byte);
    void rolling(char* target, std::size_t count, std::uint8_t key_byte, std::uint8_t step_byte);
    void skip(std::size_t count);
    // The byte `offset` places below the next one, without moving; 0 when
    // the block ends before it.
    std::uint8_t peek(std::size_t offset) const;
    bool has(std::size_t count) const { return ok_ && next_ + 1 >= static_cast<long>(count); }

    bool ok() const { return ok_; }
    long next_index() const { return next_; }

private:
    bool take(std::size_t count);
    const std::uint8_t* block_;
    long next_;
    bool ok_ = true;
};

}  // namespace qavo
