/*
 * Writes the pages that end a session or report a failure: logout, unknown address, storage,
 * login, and trouble with a mail server. Some of them send their own response header, while the
 * mail server failures may also strike after a worker has begun its page and then add their
 * message to it. Texts that name a server pass through fill_server_name() before they are written,
 * and the mail server pages finish with the two navigation bars so that the user can go on from
 * there.
 */
#include "page_kit/error_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/text.h"
#include "platform/files.h"
#include "config/server_settings.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"

namespace qavo {

namespace {

// Catalogue indexes for page_text(). The texts about a mail server hold "%s" for its name and are
// filled by fill_server_name(), not used as format strings.
constexpr int kTextFinish = 29;
constexpr int kTextFinishedCloseBrowser = 86;
constexpr int kTextStartAgain = 108;
constexpr int kTextServerNotFound = 110;
constexpr int kTextNoConnection = 112;
constexpr int kTextExchangeFailed = 117;
constexpr int kTextLoginRefused = 118;
constexpr int kTextErrorMessage = 115;
constexpr int kTextErrorOccurred = 116;
constexpr int kTextUrlNotFound = 129;
constexpr int kTextCertificateUntrusted = 159;
constexpr int kTextCertificateName = 160;
constexpr int kTextTlsRefused = 161;
constexpr int kTextAuthRefused = 162;

// The administrator's own logout page is sent as at most this many bytes.
constexpr std::size_t kLogoutPageLimit = 127999;
// write_logout_page() reads the file into the connection's quote buffer, so the limit has to stay
// below the size of that buffer.
static_assert(kLogoutPageLimit < kQuoteCapacity);

constexpr std::string_view kLogo =
    "<br><br><font size=7>Qavo</font><br><font size=3>solvane Web mail</font><br><br><br>";

// Reads up to `limit` bytes of the file into `target`; -1 when it cannot be
// opened. A folder of that name is no file (it opens on this system, but
// there is nothing to read from it).
long read_file_start(std::string_view system_path, char* target, std::size_t limit) {
    // An empty file gives 0, not -1, so callers can tell it from a missing one.
    int fd = open_regular_file(system_path);
    if (fd < 0) return -1;
    std::size_t total = 0;
    while (total < limit) {
        ssize_t n = ::read(fd, target + total, limit - total);
        // One read may return less than was asked for, hence the loop. The end of the file and a
        // read error both stop it, and the bytes read up to then count as the result.
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return static_cast<long>(total);
}

// The catalogue text with every "%s" replaced by `name` (the texts name the
// server once or twice).
std::size_t fill_server_name(const char* text, std::string_view name, char* target, std::size_t capacity) {
    // At most capacity - 1 bytes are used, which leaves room for the NUL; what does not fit is
    // cut. The capacity must be at least 1, or the subtraction in put wraps around.
    std::size_t length = 0;
    auto put = [&](std::string_view piece) {
        std::size_t n = piece.size() < capacity - 1 - length ? piece.size() : capacity - 1 - length;
        std::memcpy(target + length, piece.data(), n);
        length += n;
    };
    // Only the catalogue text is scanned, so a "%s" inside the name is not replaced again. With
    // the name "mail", "%s: %s" becomes "mail: mail".
    for (const char* p = text; *p != '\0'; ++p) {
        if (is_lead_byte(*p) && p[1] != '\0') {
            put(std::string_view(p, 2));
            ++p;
        } else if (p[0] == '%' && p[1] == 's') {
            put(name);
            ++p;
        } else {
            put(std::string_view(p, 1));
        }
    }
    target[length] = '\0';
    return length;
}

}  // namespace

void write_logout_page(Connection& connection) {
    send_response_header(connection, kStatusPage);
    // The quote buffer serves as scratch space here, so whatever it held before is lost. A file
    // that can be opened replaces the whole built-in page, even when it is empty.
    long own = read_file_start("html\\logout.html", connection.quote, kLogoutPageLimit);
    if (own >= 0) {
        write_text(connection, std::string_view(connection.quote, static_cast<std::size_t>(own)));
        return;
    }
    // Read once, so that the script and the choice of the closing lines below agree even if the
    // setting changes meanwhile.
    bool close_browser = settings_snapshot().close_browser;
    write_page_head(connection, page_text(connection, kTextFinish));
    send_frame_start(connection, kFrameBody | kFrameCenter);
    if (close_browser) write_text(connection, "<script language=\"JavaScript\"> window.close() </script>");
    write_text(connection, kLogo);
    write_formatted(connection, "%s<br>", page_text(connection, kTextFinishedCloseBrowser));
    // The invitation to start again and its link make sense only in a window that stays open.
    if (!close_browser) {
        write_formatted(connection, "%s<br><br>", page_text(connection, kTextStartAgain));
        write_top_page_link(connection);
    }
    // After write_page_head() the start flags leave out kFrameHtml, but the end flags still list
    // it.
    send_frame_end(connection, kFrameCenter | kFrameBody | kFrameHtml);
}

void write_not_found_answer(Connection& connection) {
    send_response_header(connection, kStatusNotFound);
    send_frame_start(connection, kFrameHtml | kFrameBody);
    write_formatted(connection, "<font size=+1>File Not Found</font><br><br>  %s<br>",
                    page_text(connection, kTextUrlNotFound));
    send_frame_end(connection, kFrameHtml | kFrameBody);
}

void write_storage_failure_page(Connection& connection) {
    send_response_header(connection, kStatusPage);
    write_page_head(connection, page_text(connection, kTextErrorOccurred));
    send_frame_start(connection, kFrameBody | kFrameCenter);
    write_formatted(connection, "<font size=+1>%s</font><br><br>", page_text(connection, kTextErrorOccurred));
    write_mail_list_link(connection);
    send_frame_end(connection, kFrameCenter | kFrameBody | kFrameHtml);
}

// Sends no response header, so the caller must have done that. With `complete` false it stops
// after the message and leaves the frame open for the caller to go on with.
void write_login_error_body(Connection& connection, bool complete) {
    send_frame_start(connection, kFrameHtml | kFrameBody);
    write_formatted(connection, "<font size=+1>ID error</font><br><br>  %s<br>",
                    page_text(connection, kTextLoginRefused));
    if (!complete) return;
    write_top_page_link(connection);
    send_frame_end(connection, kFrameHtml | kFrameBody);
}

void write_mail_security_error_page(Connection& connection, MailSecurityFailure failure, std::string_view server,
                                    std::string_view server_words) {
    // Indexed by the numeric value of MailSecurityFailure: the order must follow the enumerators,
    // and a new enumerator needs an entry here, or the lookup reads past the end.
    static constexpr int kTexts[] = {kTextCertificateUntrusted, kTextCertificateName, kTextTlsRefused,
                                     kTextAuthRefused};
    // A worker may already have begun its page. The frame is started only if the response begins
    // here; otherwise the message joins the page under way.
    if (begin_response(connection, kStatusPage)) {
        send_frame_start(connection, kFrameHtml | kFrameBody | kFramePre);
    }
    end_mail_text(connection);
    char message[1024];
    fill_server_name(page_text(connection, kTexts[static_cast<int>(failure)]), server, message, sizeof message);
    // The filled text is passed as an argument, not as the format, so a "%" in the server name has
    // no effect.
    write_formatted(connection, "\r\n<font size=+1><center>%s</center></font>\r\n", message);
    // The server's own words come from outside and are written with kWriteEscape, so that markup
    // in them is shown as text. Without any, the label is left out too.
    if (!server_words.empty()) {
        write_formatted(connection, "<center>%s<br>", page_text(connection, kTextErrorMessage));
        write_text(connection, server_words, kWriteEscape);
        end_mail_text(connection);
        write_text(connection, "</center>\r\n");
    }
    write_text(connection, "<center>");
    write_write_and_finish_bar(connection);
    write_settings_bar(connection);
    write_text(connection, "</center>");
}

void write_tls_failure_page(Connection& connection, const TlsResult& result, std::string_view server) {
    // This starting value is the answer for TlsFailure::refused, whose case below just leaves the
    // switch.
    MailSecurityFailure failure = MailSecurityFailure::tls_refused;
    switch (result.failure) {
    // No failure, or a stop, is nothing to report: no output is written, not even a header, and
    // the response is left to the caller.
    case TlsFailure::none:
    case TlsFailure::stopped:
        return;
    case TlsFailure::untrusted:
        failure = MailSecurityFailure::untrusted;
        break;
    case TlsFailure::name_mismatch:
        failure = MailSecurityFailure::name_mismatch;
        break;
    case TlsFailure::refused:
        break;
    }
    write_mail_security_error_page(connection, failure, server, result.detail);
}

void write_mail_server_error_page(Connection& connection, MailServerFailure failure, std::string_view server) {
    char message[1024];
    if (failure == MailServerFailure::stalled) {
        // The worker's page goes on; whatever mail text it left open ends
        // here. A worker that stalled before its page began (no greeting, a
        // login reply that never came) leaves the whole response to this page.
        if (begin_response(connection, kStatusPage)) {
            send_frame_start(connection, kFrameHtml | kFrameBody | kFramePre);
        }
        end_mail_text(connection);
        fill_server_name(page_text(connection, kTextExchangeFailed), server, message, sizeof message);
        write_formatted(connection, "\r\n<font size=+1><center>%s</center></font>\r\n", message);
    } else {
        // Unlike a stall, these failures send the header unconditionally, so they may be reported
        // only while no response has begun.
        send_response_header(connection, kStatusPage);
        send_frame_start(connection, kFrameHtml | kFrameBody | kFramePre);
        if (failure == MailServerFailure::name_unknown) {
            fill_server_name(page_text(connection, kTextServerNotFound), server, message, sizeof message);
            write_formatted(connection, "\r\n<font size=+1><center>%s</center></font>\r\n", message);
        } else {
            // Every failure other than a stall or an unknown name gets this text, and so would a
            // new enumerator.
            fill_server_name(page_text(connection, kTextNoConnection), server, message, sizeof message);
            write_formatted(connection, "\r\n<font size=+1><center>%s\r\n</center></font>\r\n", message);
        }
    }
    write_text(connection, "<center>");
    write_write_and_finish_bar(connection);
    write_settings_bar(connection);
    // kFrameCenter is listed for the "<center>" written by hand before the bars; the start flags
    // above do not contain it.
    send_frame_end(connection, kFrameCenter | kFrameBody | kFrameHtml);
}

}  // namespace qavo
