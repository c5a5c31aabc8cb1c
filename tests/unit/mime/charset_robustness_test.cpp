// Arbitrary bytes, as a broken or hostile mail may hold them, through every
// conversion: nothing may be written beyond the documented room (run under
// the sanitizers to see stray reads), and the size promises must hold.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/byte_sink.h"
#include "text/japanese_text.h"
#include "mime/body_encoder.h"
#include "mime/header_encoder.h"
#include "mime/quoted_printable.h"

namespace qavo {
namespace {

constexpr char kGuard = '\x5A';

// Random texts biased towards the bytes that matter here: ESC and the
// escape finals, shift bytes, line ends, dots, "=", lead and kana bytes.
std::string random_text(std::mt19937& random, std::size_t length, bool allow_nul) {
    static const unsigned char interesting[] = {0x1B, '$', '(', 'B', '@', 'J', 'I', 0x0E, 0x0F, '\r', '\n',
                                                '.',  '=', ' ', ',', ':', 0x88, 0x9F, 0xE0, 0xFC, 0xA1,
                                                0xB6, 0xCA, 0xDE, 0xDF, 0x8E, 0x8F, 0xFE, 0xFF, 0x7F, 0x21};
    std::string text;
    while (text.size() < length) {
        unsigned char c = random() % 2 ? interesting[random() % sizeof interesting]
                                       : static_cast<unsigned char>(random());
        if (c == 0 && !allow_nul) {
            continue;
        }
        text += static_cast<char>(c);
    }
    return text;
}

TEST(CharsetRobustness, ArbitraryBytesStayWithinTheirRoom) {
    std::mt19937 random(1468);
    for (int round = 0; round < 3000; ++round) {
        std::size_t length = random() % 200;
        std::string text = random_text(random, length, true);
        std::string c_text = random_text(random, length, false);

        guess_encoding(text.data(), text.size());

        for (int kind : {kGuessKind, kShiftJisKind, kEucJpKind}) {
            std::vector<char> buffer(text.begin(), text.end());
            buffer.push_back('\0');
            buffer.push_back(kGuard);
            std::size_t converted = convert_to_shift_jis(buffer.data(), text.size(), kind);
            ASSERT_LE(converted, text.size());
            ASSERT_EQ(buffer[converted], '\0');
            ASSERT_EQ(buffer.back(), kGuard);
        }

        std::vector<char> line(text.size() + 2, kGuard);
        std::size_t euc = euc_line_to_shift_jis(line.data(), text.data(), text.size());
        ASSERT_LE(euc, text.size());
        ASSERT_EQ(line[euc], '\0');
        ASSERT_EQ(line.back(), kGuard);

        std::size_t capacity = random() % 40;
        std::vector<char> widened(capacity + 1, kGuard);
        std::size_t copied = copy_widening(widened.data(), c_text.c_str(), capacity);
        if (capacity > 0) {
            ASSERT_LT(copied, capacity);
            ASSERT_EQ(widened[copied], '\0');
        }
        ASSERT_EQ(widened[capacity], kGuard);

        StringSink body;
        encode_body(text.data(), text.size(), body);

        StringSink header;
        encode_header(c_text.c_str(), header);
        std::size_t room = random() % 300;
        std::vector<char> bounded(room + 1, kGuard);
        std::size_t written = encode_header(bounded.data(), room, c_text.c_str());
        if (room > 0) {
            ASSERT_LT(written, room);
            ASSERT_EQ(bounded[written], '\0');
            ASSERT_EQ(header.text.compare(0, written, bounded.data(), written), 0);
        }
        ASSERT_EQ(bounded[room], kGuard);

        std::vector<char> qp(text.size() + 4, kGuard);
        std::size_t decoded = quoted_printable_decode_line(qp.data(), text.data(), text.size());
        ASSERT_LE(decoded + 1, text.size() + 3);
        ASSERT_EQ(qp[text.size() + 3], kGuard);

        std::vector<char> b64(base64_decoded_capacity(text.size()) + 1, kGuard);
        ASSERT_LE(base64_decode(b64.data(), text.data(), text.size()), base64_decoded_capacity(text.size()));
        ASSERT_EQ(b64.back(), kGuard);
    }
}

// Body and header output of any Shift_JIS text is 7-bit (every Japanese
// byte went into JIS, and only ASCII is written as it is), and the body
// ends in ASCII mode.
TEST(CharsetRobustness, ShiftJisTextEncodesTo7Bit) {
    std::mt19937 random(2045);
    for (int round = 0; round < 1000; ++round) {
        std::string text;
        while (text.size() < 120) {
            switch (random() % 4) {
            case 0:  // a valid double-byte character in the JIS X 0208 area
                text += static_cast<char>(0x81 + random() % 0x1F);
                text += static_cast<char>(0x40 + random() % 0x3F);
                break;
            case 1:
                text += static_cast<char>(0xA1 + random() % 0x3F);
                break;
            default:
                text += static_cast<char>(0x20 + random() % 0x5F);
                if (random() % 8 == 0) {
                    text += "\r\n";
                }
            }
        }
        StringSink body;
        encode_body(text.data(), text.size(), body);
        StringSink header;
        encode_header(text.c_str(), header);
        std::size_t last_escape = body.text.rfind('\x1B');
        if (last_escape != std::string::npos) {
            ASSERT_EQ(body.text.compare(last_escape, 3, "\x1B(B"), 0) << text;
        }
        for (const std::string* out : {&body.text, &header.text}) {
            for (char c : *out) {
                ASSERT_LT(static_cast<unsigned char>(c), 0x80) << text;
            }
        }
    }
}

}  // namespace
}  // namespace qavo
