/*
 * Turns a request path into an open file below the html folder, or opens the configured picture,
 * and writes the response head for a file already open. A request path is cut, brought to one
 * separator and checked before any name is composed from it, so a refused path never reaches the
 * file system. The two halves meet in the Connection: its open descriptor gives size and time, and
 * its stored file path gives the content type.
 */
#include "server/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/http_date.h"
#include "common/path_names.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/global_lock.h"
#include "config/configuration.h"
#include "http/connection.h"
#include "http/response_writer.h"

namespace qavo {

namespace {

constexpr std::string_view kHtmlFolder = "html\\";

// True when the relative path (separators "\\") stays inside its folder: no
// element "..", no ":" (drive letters, streams), no leading separator.
bool stays_inside(std::string_view path) {
    if (!path.empty() && path[0] == '\\') return false;
    std::size_t element_start = 0;
    // The loop runs one past the last byte so that the final element is checked too: in "a\.." it
    // is compared at i = 4.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        // A trail byte may have the value of "\", so both bytes of a character are skipped
        // together.
        if (i < path.size() && is_lead_byte(path[i]) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (i < path.size() && path[i] == ':') return false;
        if (i == path.size() || path[i] == '\\') {
            if (path.substr(element_start, i - element_start) == "..") return false;
            element_start = i + 1;
        }
    }
    return true;
}

// Does the path end in a separator that is not the trail byte of a
// double-byte character?
bool names_folder(std::string_view path) {
    // Whether the last byte is a trail byte shows only when walking from the start: 0x83 0x5C is
    // one Shift_JIS character, not a separator.
    bool last_is_separator = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (is_lead_byte(path[i]) && i + 1 < path.size()) {
            ++i;
            last_is_separator = false;
        } else {
            last_is_separator = path[i] == '\\';
        }
    }
    return last_is_separator;
}

// tried = "html\\" + name + suffix; false when that does not fit whole (a cut
// name could name another file).
bool compose(FixedText<kRequestPathCapacity>& tried, std::string_view name, std::string_view suffix) {
    tried.assign(kHtmlFolder);
    return tried.append(name) && tried.append(suffix);
}

}  // namespace

int open_static_file(std::string_view request, FixedText<kRequestPathCapacity>& tried) {
    std::size_t end = request.find(" HTTP/");
    if (end != std::string_view::npos) request = request.substr(0, end);
    std::string name(request);
    for (char& c : name) {
        if (c == '/') c = '\\';  // "/" is never a trail byte
    }
    // Cleared before the check, so a refused path leaves an empty name.
    tried.clear();
    if (!stays_inside(name)) return -1;

    if (name.empty() || names_folder(name)) {
        if (!compose(tried, name, "index.html")) return -1;
        return open_regular_file(tried.view());
    }
    // For "docs" this tries html\docs, html\docs\index.html and html\docs\index.htm, and the first
    // that opens wins.
    for (std::string_view suffix : {"", "\\index.html", "\\index.htm"}) {
        if (!compose(tried, name, suffix)) return -1;
        int fd = open_regular_file(tried.view());
        if (fd >= 0) return fd;
    }
    return -1;
}

int open_background_image(FixedText<kRequestPathCapacity>& path) {
    {
        // The lock covers only the copy of the setting; the file is opened after it is released.
        GlobalLockGuard guard(global_lock());
        path.assign(configuration().settings.background_image.view());
    }
    if (path.empty()) return -1;
    return open_regular_file(path.view());
}

std::string_view static_content_type_line(std::string_view path) {
    // The dot is sought in the file name alone, so one in a folder name does not count as an
    // extension.
    std::string_view name = file_name_of(path);
    std::size_t dot = name.rfind('.');
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    auto is = [&](const char* wanted) {
        std::string_view w(wanted);
        // Equal lengths are required first, since the comparison covers only the wanted letters:
        // "JPG" matches "jpg", "jpgx" does not.
        return extension.size() == w.size() && starts_equal_nocase(extension.data(), wanted, w.size());
    };
    if (is("jpeg") || is("jpg")) return "Content-Type: image/jpeg\r\n";
    if (is("gif")) return "Content-Type: image/gif\r\n";
    if (is("html") || is("htm")) return "Content-Type: text/html\r\n";
    if (is("txt")) return "Content-Type: text/plain\r\n";
    return "Content-Type: application/octet-stream\r\n";
}

void send_static_file_headers(Connection& connection) {
    struct stat info {};
    ::fstat(connection.open_file, &info);
    OutputBuffer& out = connection.output;
    char line[128];
    send_status_line(connection, "HTTP/1.0 200 OK\r\n");
    std::snprintf(line, sizeof line, "Date: %s\r\n", http_date(std::time(nullptr)).c_str());
    out.send(line);
    out.send("Connection: close\r\n");
    out.send(static_content_type_line(connection.request_file_path.view()));
    std::snprintf(line, sizeof line, "Last-Modified: %s\r\n", http_date(info.st_mtime).c_str());
    out.send(line);
    std::snprintf(line, sizeof line, "Content-Length: %lld\r\n\r\n", static_cast<long long>(info.st_size));
    out.send(line);
    // Set last, once the blank line that ends the headers has been sent, because the content has
    // to follow it.
    set_request_state(connection, connection.page_code == page_code::static_get
                                      ? request_state::static_file_sending
                                      : request_state::finished);
}

}  // namespace qavo
