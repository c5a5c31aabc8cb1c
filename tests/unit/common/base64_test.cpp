/*
 * Checks Base64 encoding and decoding between caller-supplied buffers. The two helpers size the
 * buffer with the library's own length functions, add one marker byte behind it and turn the
 * result into a string, so each test also checks the bounds. The tests use known vectors, all byte
 * values, random round trips and irregular input to the decoder.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qavo {
namespace {

std::string encode(const std::string& bytes) {
    // The extra "X" sits just past the computed length and must survive the call.
    std::vector<char> target(base64_encoded_length(bytes.size()) + 1, 'X');
    std::size_t length = base64_encode(target.data(), bytes.data(), bytes.size());
    EXPECT_EQ(length, base64_encoded_length(bytes.size()));
    EXPECT_EQ(target[length], 'X') << "no NUL is added";
    return std::string(target.data(), length);
}

std::string decode(const std::string& text) {
    std::vector<char> target(base64_decoded_capacity(text.size()) + 1, 'X');
    std::size_t length = base64_decode(target.data(), text.data(), text.size());
    // The capacity is an upper bound, unlike the exact encoded length: padding and skipped
    // characters make the result shorter.
    EXPECT_LE(length, base64_decoded_capacity(text.size()));
    EXPECT_EQ(target[length], 'X') << "no NUL is added";
    return std::string(target.data(), length);
}

// RFC 4648, section 10.
TEST(Base64, Rfc4648TestVectors) {
    struct Case { const char* bytes; const char* text; };
    for (Case c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                   Case{"foob", "Zm9vYg=="}, Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"}}) {
        EXPECT_EQ(encode(c.bytes), c.text);
        EXPECT_EQ(decode(c.text), c.bytes);
    }
}

// Every byte value, against the encoding Python's base64 module gives.
TEST(Base64, EveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        // Includes NUL and the values above 0x7F, which are negative where char is signed. 256
        // bytes are 85 groups of three and one left over, hence the "==" at the end.
        all += static_cast<char>(i);
    }
    const std::string expected =
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xN"
        "Tk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqb"
        "nJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp"
        "6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";
    EXPECT_EQ(encode(all), expected);
    EXPECT_EQ(decode(expected), all);
}

TEST(Base64, RandomBytesRoundTrip) {
    // A fixed seed gives the same bytes on every run. Lengths 0 to 99 cover all three remainders
    // modulo 3.
    std::mt19937 random(4648);
    for (std::size_t length = 0; length < 100; ++length) {
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i) {
            bytes += static_cast<char>(random());
        }
        ASSERT_EQ(decode(encode(bytes)), bytes) << length;
    }
}

TEST(Base64, DecodingEdgeCases) {
    // std::string rather than const char*, because one input contains a NUL.
    struct Case { std::string text; std::string bytes; };
    // Each character carries 6 bits. An unpadded "Yg" has 12 bits and gives one byte, "YmE" has 18
    // and gives two, and a single "Y" gives none.
    const Case cases[] = {
        {"Zm9v\r\nYmFy", "foobar"},   // characters outside the alphabet are skipped
        {" Zm 9v\t", "foo"},
        {"Zm9v*YmFy", "foobar"},
        {"Zg==Zm9v", "f"},            // decoding stops at the first "="
        {"Zm9v=Zm9v", "foo"},
        {"=Zm9v", ""},
        {"Zm9vYg", "foob"},           // an unpadded last group still gives its bytes
        {"Zm9vYmE", "fooba"},
        {"Zm9vY", "foo"},             // one character holds no whole byte
        {std::string("Zm\0" "9v", 5), "foo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.text), c.bytes) << c.text;
    }
}

}  // namespace
}  // namespace qavo
