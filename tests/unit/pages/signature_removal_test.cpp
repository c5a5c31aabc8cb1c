#include "pages/signature_removal.h"

#include <gtest/gtest.h>

#include <string>

namespace qavo {
namespace {

std::string removed(std::string text, const char* signature) {
    text.push_back('\0');
    std::size_t length = remove_signature(text.data(), text.size() - 1, signature);
    EXPECT_EQ(text[length], '\0');
    return text.substr(0, length);
}

TEST(SignatureRemoval, Table) {
    struct Case {
        std::string text;
        const char* signature;
        std::string result;
    };
    const Case cases[] = {
        {"Hello\r\n--\r\nTaro\r\n", "--\r\nTaro", "Hello"},
        {"Hello\r\n\r\n--\r\nTaro\r\n", "--\r\nTaro", "Hello\r\n"},
        {"--\r\nTaro\r\n", "--\r\nTaro", ""},                  // at the very start
        {"\r\n--\r\nTaro", "--\r\nTaro", ""},                  // two bytes before it: the CR LF goes too
        {"x\n--Taro", "--Taro", "x\n"},                         // no CR LF before it
        {"Hello\r\n", "--\r\nTaro", "Hello\r\n"},               // not found
        {"Hello", "", "Hello"},                                 // empty signature
        {"Hi", "a longer signature", "Hi"},
        {"a Taro b Taro", "Taro", "a "},                        // the first place counts
        {"taro", "Taro", "taro"},                               // case matters
        {"本文\r\n山田太郎", "山田太郎", "本文"},
        // "ソ" is 0x83 0x5C: the signature right after it is found, and the
        // character is kept whole.
        {"ソ\\sig", "\\sig", "ソ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(removed(c.text, c.signature), c.result) << c.text;
    }
}

TEST(SignatureRemoval, TrailByteStartsNoMatch) {
    // "ア" is 0x83 0x41: its trail byte is the letter "A".
    EXPECT_EQ(removed("アBC", "ABC"), "アBC");
    EXPECT_EQ(removed("アBC ABC", "ABC"), "アBC ");
}

TEST(SignatureRemoval, RepeatedFailedPostsDoNotDoubleTheSignature) {
    // The form shows the text, a line break and the signature; each failed
    // post takes the signature off before the form adds it again.
    const char* signature = "--\r\nTaro Yamada";
    std::string typed = "Dear Hanako,\r\nsee you.\r\n";
    std::string posted = typed + "\r\n" + signature;
    for (int round = 0; round < 3; ++round) {
        std::string text = removed(posted, signature);
        EXPECT_EQ(text, typed) << round;
        posted = text + "\r\n" + signature;
    }
}

}  // namespace
}  // namespace qavo
