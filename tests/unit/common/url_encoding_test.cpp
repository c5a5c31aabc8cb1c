// The URL encoding of texts put into links.
#include "common/url_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qavo {
namespace {

TEST(UrlEncoding, KeptBytesEscapesAndRoom) {
    struct Case {
        std::string text;
        std::size_t room;
        std::string encoded;
    };
    const std::vector<Case> cases = {
        {"<id.123@host>", 4096, "%3Cid.123%40host%3E"},
        {"Taro <taro@example.jp>", 4096, "Taro%20%3Ctaro%40example.jp%3E"},
        {"a+b,c/d:e;f=g?h[i\\j]k^l`m%n", 4096, "a%2Bb%2Cc%2Fd%3Ae%3Bf%3Dg%3Fh%5Bi%5Cj%5Dk%5El%60m%25n"},
        {"!\"#$&'()*-._~{|}", 4096, "%21%22%23%24%26%27%28%29*-._%7E%7B%7C%7D"},
        {"\x95\x5C", 4096, "%95%5C"},
        // The encoding stops before a byte that would not fit with the NUL.
        {"abc@d", 6, "abc"},
        {"abc@d", 7, "abc%40"},
        {"abcd", 4, "abc"},
    };
    for (const Case& c : cases) {
        char target[4096];
        url_encode(target, c.text.c_str(), c.room);
        EXPECT_EQ(std::string(target), c.encoded) << c.text << " " << c.room;
    }
}

}  // namespace
}  // namespace qavo
