/*
 * Checks the MD5 digest in one call and fed in pieces, with the results compared as lower-case
 * hex. The inputs cover published vectors, cuts at every offset, an empty piece, lengths near the
 * block size and an APOP login digest.
 */
#include "common/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace qavo {
namespace {

std::string hex_of(const Md5Digest& digest) {
    // 32 hex digits and the terminator that the conversion to std::string relies on.
    char hex[33];
    md5_hex(digest, hex);
    return hex;
}

struct Vector { std::string text; std::string digest; };

// The test suite of RFC 1321, appendix A.5.
const Vector kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, RfcTestSuite) {
    for (const Vector& v : kRfcSuite) {
        EXPECT_EQ(hex_of(md5(v.text)), v.digest) << v.text;
    }
}

TEST(Md5, PiecesGiveTheSameDigestAsTheWhole) {
    // Cuts at every offset cross the 64-byte block and the 56-byte padding edge.
    const Vector& v = kRfcSuite[6];
    // The text is 80 bytes long; the first and last cuts leave one of the pieces empty.
    for (std::size_t cut = 0; cut <= v.text.size(); ++cut) {
        Md5 context;
        context.update(std::string_view(v.text).substr(0, cut));
        context.update(std::string_view(v.text).substr(cut));
        EXPECT_EQ(hex_of(context.finish()), v.digest) << cut;
    }
}

TEST(Md5, EmptyPieceWithoutStorageChangesNothing) {
    Md5 context;
    context.update("abc", 3);
    // A null pointer with length 0 must be accepted; the digest is still that of "abc".
    context.update(nullptr, 0);
    EXPECT_EQ(hex_of(context.finish()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, LengthsAroundThePaddingEdge) {
    // Digests of runs of "a" computed with an independent MD5 implementation.
    struct Case { std::size_t length; std::string digest; };
    // Padding takes at least one byte and an 8-byte length. 55 + 1 + 8 fills a 64-byte block
    // exactly, while 56 bytes already need a second one. 63, 64 and 65 lie around the block size
    // itself.
    const Case cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
        {1000, "cabe45dcc9ae5b66ba86600cca6b8ba8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex_of(md5(std::string(c.length, 'a'))), c.digest) << c.length;
    }
}

TEST(Md5, ApopDigestOfTimestampAndPassword) {
    // The example of RFC 1939: timestamp with its brackets, then the secret.
    Md5 context;
    // The secret follows the closing bracket directly, with no separator, so two updates equal one
    // over the joined text.
    context.update("<1896.697170952@dbc.mtview.ca.us>");
    context.update("tanstaaf");
    EXPECT_EQ(hex_of(context.finish()), "c4c9334bac560ecc979e58001b3e22fb");
}

}  // namespace
}  // namespace qavo
