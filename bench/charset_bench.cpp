// Throughput of the two bulk Japanese conversions on 8 MB of mail text,
// against glibc iconv doing the same conversion in the same run:
//   - received ISO-2022-JP converted to Shift_JIS in place (encoding guessed);
//   - outgoing Shift_JIS encoded to ISO-2022-JP by the body encoder.
// Prints MB/s for both sides and the ratio. Asserts nothing.
#include <iconv.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_sink.h"
#include "platform/code_page.h"
#include "text/japanese_text.h"
#include "mime/body_encoder.h"

namespace {

constexpr std::size_t kTextSize = 8u << 20;
constexpr int kRounds = 7;

// Mail text: kanji, kana, full-width and ASCII punctuation, line ends.
std::string make_text() {
    const char8_t* lines[] = {
        u8"山田様\r\n",
        u8"いつもお世話になっております。来週の会議の件でご連絡いたします。\r\n",
        u8"日時：１１月２０日（水）午後２時から４時まで、場所は本社３階の第２会議室です。\r\n",
        u8"資料は添付ファイル（report-2024.pdf）をご覧ください。Please bring your laptop.\r\n",
        u8"カタカナ語の例：コンピュータ、ネットワーク、データベース、セキュリティ。\r\n",
        u8"\r\n",
        u8"以上、よろしくお願いいたします。\r\n",
        u8"-- \r\n",
        u8"鈴木 一郎 <ichiro.suzuki@example.co.jp>\r\n",
    };
    std::string block;
    for (const char8_t* line : lines) {
        block += qavo::utf8_to_cp932(reinterpret_cast<const char*>(line));
    }
    std::string text;
    while (text.size() < kTextSize) {
        text += block;
    }
    return text;
}

// <chrono> cannot be used here: it holds a micro sign that has no CP932
// code, and the code base is compiled with CP932 as execution charset.
double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One iconv conversion of `input` into `output` (large enough); returns the
// output length, or -1 when iconv fails.
long iconv_into(iconv_t cd, const std::string& input, std::vector<char>& output) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    char* out = output.data();
    std::size_t out_left = output.size();
    if (iconv(cd, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) {
        return -1;
    }
    return static_cast<long>(output.size() - out_left);
}

// A sink that copies into a buffer allocated beforehand, as a socket's send
// buffer would take the bytes.
class BufferSink final : public qavo::ByteSink {
public:
    using ByteSink::write;
    explicit BufferSink(std::vector<char>& buffer) : buffer_(buffer) {}
    void write(const char* bytes, std::size_t length) override {
        std::memcpy(buffer_.data() + used, bytes, length);
        used += length;
    }
    std::size_t used = 0;

private:
    std::vector<char>& buffer_;
};

void report(const char* what, std::size_t bytes, double ours, double theirs, bool same) {
    double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    std::printf("%-40s ours %8.1f MB/s   iconv %8.1f MB/s   ratio %5.2fx   output %s\n", what, mb / ours,
                mb / theirs, theirs / ours, same ? "identical" : "DIFFERS");
}

}  // namespace

int main() {
    const std::string sjis = make_text();
    std::vector<char> output(sjis.size() * 2 + 64);

    iconv_t to_jis = iconv_open("ISO-2022-JP", "CP932");
    iconv_t to_sjis = iconv_open("CP932", "ISO-2022-JP");
    if (to_jis == reinterpret_cast<iconv_t>(-1) || to_sjis == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "iconv does not know ISO-2022-JP or CP932\n");
        return 1;
    }
    long jis_length = iconv_into(to_jis, sjis, output);
    if (jis_length < 0) {
        std::fprintf(stderr, "iconv could not encode the sample text\n");
        return 1;
    }
    const std::string jis(output.data(), static_cast<std::size_t>(jis_length));
    std::printf("text: %zu bytes Shift_JIS, %zu bytes ISO-2022-JP; best of %d rounds\n", sjis.size(), jis.size(),
                kRounds);

    // Received text to Shift_JIS.
    double ours = 1e9;
    double theirs = 1e9;
    std::string work;
    std::size_t converted = 0;
    long iconv_length = 0;
    for (int round = 0; round < kRounds; ++round) {
        work = jis;  // the conversion works in place: start from a fresh copy
        double start = now();
        converted = qavo::convert_to_shift_jis(work.data(), work.size(), qavo::kGuessKind);
        ours = std::min(ours, now() - start);

        start = now();
        iconv_length = iconv_into(to_sjis, jis, output);
        theirs = std::min(theirs, now() - start);
    }
    bool same = iconv_length >= 0 && converted == static_cast<std::size_t>(iconv_length) &&
                std::memcmp(work.data(), output.data(), converted) == 0 && converted == sjis.size();
    report("ISO-2022-JP -> Shift_JIS (in place)", jis.size(), ours, theirs, same);

    // Outgoing text to ISO-2022-JP.
    std::vector<char> encoded(sjis.size() * 2 + 64);
    ours = 1e9;
    theirs = 1e9;
    std::size_t encoded_length = 0;
    for (int round = 0; round < kRounds; ++round) {
        BufferSink sink(encoded);
        double start = now();
        qavo::encode_body(sjis.data(), sjis.size(), sink);
        ours = std::min(ours, now() - start);
        encoded_length = sink.used;

        start = now();
        iconv_length = iconv_into(to_jis, sjis, output);
        theirs = std::min(theirs, now() - start);
    }
    // The sample has no line that begins with a dot, so dot-stuffing adds
    // nothing and both outputs must be the same bytes.
    same = iconv_length >= 0 && encoded_length == static_cast<std::size_t>(iconv_length) &&
           std::memcmp(encoded.data(), output.data(), encoded_length) == 0;
    report("Shift_JIS -> ISO-2022-JP (body encoder)", sjis.size(), ours, theirs, same);

    iconv_close(to_jis);
    iconv_close(to_sjis);
    return 0;
}
