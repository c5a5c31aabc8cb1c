/*
 * Checks that a file name held as CP932 bytes is sent as one complete Content-Disposition line in
 * the filename*=UTF-8'' form.
 */
#include "http/download_name.h"

#include <gtest/gtest.h>

#include <string>

namespace qavo {
namespace {

TEST(DownloadName, NamesTheFileInUtf8PercentEncoded) {
    // Each UTF-8 byte outside the allowed set becomes its own escape: the two CP932 bytes 8E 91
    // are one character with three UTF-8 bytes, hence %E8%B3%87.
    const struct {
        std::string cp932;
        std::string encoded;
    } cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"Quarterly Report (1).pdf", "Quarterly%20Report%20%281%29.pdf"},
        {"a'b\"c;d%e*f.txt", "a%27b%22c%3Bd%25e%2Af.txt"},
        {"\x8E\x91\x97\xBF.pdf", "%E8%B3%87%E6%96%99.pdf"},       // Japanese
        {"\x84\x50\x84\x82.txt", "%D0%9F%D1%80.txt"},             // Cyrillic
        {"\x83\xBF\x83\xC0.txt", "%CE%B1%CE%B2.txt"},             // Greek
        {"\xB1\xB2.txt", "%EF%BD%B1%EF%BD%B2.txt"},               // half-width katakana
        {"\x95\x5C.xls", "%E8%A1%A8.xls"},                        // a trail byte 0x5C
        {"caf_.txt", "caf_.txt"},
    };
    for (const auto& c : cases) {
        // The closing CR LF is part of the result.
        EXPECT_EQ(download_disposition_line(c.cp932),
                  "Content-Disposition: attachment; filename*=UTF-8''" + c.encoded + "\r\n")
            << c.encoded;
    }
}

}  // namespace
}  // namespace qavo
