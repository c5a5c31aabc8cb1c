/*
 * Loads a mail part's temporary file into one buffer, converts it when a conversion is given, and
 * passes it to the sanitiser, which writes to the sink. Once the file is open, both ways out
 * remove it, so the same path cannot be shown twice.
 */
#include "sanitizer/html_part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "platform/files.h"

namespace qavo {

HtmlPartResult show_html_part_file(std::string_view system_path, const MailLinks& links,
                                   HtmlSink& sink, const ShiftJisConversion& to_shift_jis) {
    std::string path = to_os_path(system_path);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return HtmlPartResult::not_opened;
    }
    struct stat st {};
    std::size_t size = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // The whole part and a NUL, in one buffer.
    std::unique_ptr<char[]> buffer(size < kMaxHtmlPartBytes ? new (std::nothrow) char[size + 1] : nullptr);
    // Null either because the size reached the limit or because the allocation failed; both are
    // reported as no_memory.
    if (!buffer) {
        ::close(fd);
        remove_file(system_path);
        return HtmlPartResult::no_memory;
    }
    std::size_t length = 0;
    while (length < size) {
        ssize_t n = ::read(fd, buffer.get() + length, size - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a shorter file or a read error: show what was read
        length += static_cast<std::size_t>(n);
    }
    // The extra byte in the buffer keeps this index valid even when length equals size.
    buffer[length] = '\0';
    ::close(fd);

    std::string_view text(buffer.get(), length);
    if (to_shift_jis) {
        std::string converted = to_shift_jis(text);
        sanitize_html_mail(converted, links, sink);
    } else {
        sanitize_html_mail(text, links, sink);
    }
    remove_file(system_path);
    return HtmlPartResult::shown;
}

}  // namespace qavo
