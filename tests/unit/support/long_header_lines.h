// Header lines of 10,000 bytes, longer than the received line (4095 bytes),
// for the tests of the header collection and of the pages that show it.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qavo {

inline std::string repeated(const std::string& unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// Subjects of 10,000 bytes, each built so that the later pieces begin with
// an ASCII letter and hold a colon: taken for lines of their own, they would
// start fields and the last one would go into the dump.
struct LongSubject {
    const char* what;
    std::string line;
    std::string subject;  // as kept: 299 bytes at most, cut on a character
};

inline std::vector<LongSubject> long_subjects() {
    const std::string a = "ア";  // Shift_JIS 83 41: its trail byte is "A"
    std::vector<LongSubject> cases;
    {
        std::string line = "Subject: " + repeated("word: ", 1665);  // pieces begin "word:" and "d: "
        line.resize(10000, 'w');
        cases.push_back({"ASCII", line, line.substr(9, 299)});
    }
    {
        // Lead bytes at 4094 and 8189: both cuts fall inside a character.
        std::string line = "Subject: x" + repeated(a, 3000) + "z" + repeated(a, 1994) + ": end";
        cases.push_back({"Shift_JIS cut on a lead byte", line, "x" + repeated(a, 149)});
    }
    {
        // Its own text first; then ESC $ B across the first cut, and a pair
        // "F|" (a letter) at the start of the last piece.
        std::string line = "Subject: \x1B$B" + repeated("F|", 200) + "\x1B(B";
        line += std::string(4093 - line.size(), 'j') + "\x1B$B" + repeated("F|", 2048) + repeated("$:", 600);
        line += "\x1B(B end";
        line.resize(10000, 'e');
        cases.push_back({"ISO-2022-JP cut inside an escape", line, repeated("日", 149)});
    }
    {
        // Encoded words, the first cut between "Gy" and "RC" (ESC $ B).
        const std::string word = "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=";  // テスト
        std::string line = "Subject: " + std::string(7, 'p');
        while (line.size() < 10000) line += " " + word;
        EXPECT_EQ(line.substr(4093, 4), "GyRC");
        cases.push_back({"ISO-2022-JP encoded words cut inside an escape", line,
                         std::string(7, 'p') + " " + repeated("テスト", 48) + "テ"});
    }
    return cases;
}

// One unfolded References line of 10,000 bytes and more; `count` becomes the
// number of its ids, the newest last.
inline std::string reference_id(int number) {
    return "<id" + std::to_string(number) + ".1015291230:x@host.example.com>";
}

inline std::string long_references_line(int& count) {
    std::string line = "References:";
    count = 0;
    while (line.size() < 10000) line += " " + reference_id(count++);
    return line;
}

}  // namespace qavo
