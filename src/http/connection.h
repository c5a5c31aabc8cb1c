// The record of one browser connection. It carries everything the server
// needs to read one request, act on it (often by holding its own POP3, SMTP
// or poppassd conversation) and write the response. The HTTP core, the pages
// and the mail code all include this header; it holds data only, so none of
// them has to include another.
//
// One record is allocated per accepted connection (it is large: about
// 190,000 bytes) and freed only by the page thread, after the connection's
// reader thread and worker thread have ended. Its storage comes zero-filled
// straight from the system (so the big buffers cost no resident memory
// until they are used), or is the storage of a record that has gone, whose
// buffers the new record's reader clears; always create it with `new`.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "common/fixed_text.h"
#include "platform/tls_channel.h"
#include "text/message_catalogue.h"
#include "text/part_charset.h"
#include "mime/header_collector.h"
#include "http/output_buffer.h"

namespace qavo {

struct UserRecord;

// What the server is doing for a request. The request state is written whole
// by several threads; change it with set_request_state so that the threads
// waiting for it wake up.
namespace request_state {
inline constexpr std::int16_t reading = 1;
inline constexpr std::int16_t top_page = 256;
inline constexpr std::int16_t mail_list = 512;
inline constexpr std::int16_t one_message = 513;
inline constexpr std::int16_t write_page = 514;
inline constexpr std::int16_t sending_mail = 515;
inline constexpr std::int16_t delete_then_list = 516;
inline constexpr std::int16_t address_error = 518;
inline constexpr std::int16_t message_as_text = 528;
inline constexpr std::int16_t sent_list = 640;
inline constexpr std::int16_t one_sent_mail = 641;
inline constexpr std::int16_t delete_sent_then_list = 642;
inline constexpr std::int16_t settings_form = 768;
inline constexpr std::int16_t settings_posted = 769;
inline constexpr std::int16_t waiting_for_poppassd = 771;
inline constexpr std::int16_t address_book = 896;
inline constexpr std::int16_t address_book_posted = 897;
inline constexpr std::int16_t registration_form = 1024;
inline constexpr std::int16_t registration_posted = 1025;
inline constexpr std::int16_t attachment_headers = 1280;
inline constexpr std::int16_t attachment_sending = 1281;
inline constexpr std::int16_t static_file_sending = 1296;
inline constexpr std::int16_t logout_page = 1536;
inline constexpr std::int16_t finished = 2048;
inline constexpr std::int16_t released = 2049;
inline constexpr std::int16_t remote_form = 2304;
inline constexpr std::int16_t remote_posted = 2305;
}  // namespace request_state

// What the URL asked for.
namespace page_code {
inline constexpr std::int16_t not_found = -1;
inline constexpr std::int16_t top_page = 0;
inline constexpr std::int16_t registration = 1;
inline constexpr std::int16_t settings = 2;
inline constexpr std::int16_t mail_list = 3;
inline constexpr std::int16_t write_mail = 4;
inline constexpr std::int16_t logout = 6;
inline constexpr std::int16_t address_book = 8;
inline constexpr std::int16_t sent_mail = 9;
inline constexpr std::int16_t attachment = 10;
inline constexpr std::int16_t static_get = 11;
inline constexpr std::int16_t static_head = 12;
inline constexpr std::int16_t remote_control = 20;
inline constexpr std::int16_t message_text_file = 30;
}  // namespace page_code

// Bits taken from the User-Agent header.
namespace browser_flag {
inline constexpr std::uint16_t mozilla2 = 0x01;  // "Mozilla" of version 2 or later
inline constexpr std::uint16_t msie = 0x02;
inline constexpr std::uint16_t msie5 = 0x04;
inline constexpr std::uint16_t mac = 0x08;
inline constexpr std::uint16_t version3 = 0x20;
inline constexpr std::uint16_t version4 = 0x40;
inline constexpr std::uint16_t version5 = 0x80;
}  // namespace browser_flag

// Positions of the request reader.
namespace reader_phase {
inline constexpr std::int16_t head = 0;              // request line and GET/HEAD headers
inline constexpr std::int16_t post_head = 1;         // headers of a POST
inline constexpr std::int16_t urlencoded = 2;        // urlencoded body, between fields
inline constexpr std::int16_t urlencoded_message = 3;
inline constexpr std::int16_t part_head = 4;         // multipart boundary and part headers
inline constexpr std::int16_t part_value = 5;
inline constexpr std::int16_t part_message = 6;
inline constexpr std::int16_t part_upload = 7;
}  // namespace reader_phase

// Slots of the form slot table: posted fields (see form_parser.h) and the
// request texts that the reader and the router keep there.
namespace form_slot {
inline constexpr int count = 31;
inline constexpr std::size_t capacity = 300;
inline constexpr int added_address = 18;  // "add=" of the address-book path
inline constexpr int boundary = 19;       // "--" and the multipart boundary
inline constexpr int part_name = 20;      // name of the current multipart part
inline constexpr int book_error = 25;     // address-book error text
inline constexpr int back_number = 27;    // "?back=" of the address-book path
}  // namespace form_slot

inline constexpr std::size_t kLineCapacity = 4096;     // received line, scratch buffers
inline constexpr std::size_t kQuoteCapacity = 128000;  // posted text, decoded message text
inline constexpr int kUploadSlots = 10;
inline constexpr std::size_t kPartFilePendingCapacity = 32768;

// A gone record's storage is emptied and kept for the next record; the
// last this many keep their pages (the others give them back).
inline constexpr std::size_t kRecordsKeptWarm = 4;

struct Connection {
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t size);
    static void operator delete(void* storage) noexcept;

    Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // --- link, sockets, threads -------------------------------------------
    std::atomic<Connection*> link{nullptr};  // next record of the connection list
    std::atomic<bool> listed{false};         // in the list (changed with the link)
    int browser_socket = -1;        // every response byte goes here
    std::uint32_t peer_address = 0;  // the browser's IPv4 address, network byte order
    bool admitted = false;           // counted by the connection limits until removed
    bool over_tls = false;          // the browser came through the HTTPS relay
    int mail_socket = -1;           // POP3, SMTP or poppassd server; -1 when closed
    sockaddr_in server_address{};   // the mail server's address
    // The TLS session over the mail socket, once one is set up; from then on
    // every byte to and from the server goes through it. The worker owns it.
    std::unique_ptr<TlsChannel> mail_tls;
    std::atomic<bool> reader_running{false};  // a reader thread serves the record
    std::thread worker_thread;      // the running or last worker
    std::atomic<bool> worker_running{false};
    int open_file = -1;             // file being sent or written; -1 when none

    // --- request state and counters ---------------------------------------
    std::atomic<std::int16_t> request_state{request_state::reading};
    std::mutex state_mutex;                 // only for state_changed
    std::condition_variable state_changed;  // notified by set_request_state
    std::int16_t page_code = page_code::not_found;
    std::int16_t login_flag = 0;  // 0 none, 1 user recognised, -1 credentials refused
    std::int16_t reader_phase = reader_phase::head;
    std::int16_t escape_state = 0;   // 0 none, 2 "%" read, 1 "%" and one digit read
    char saved_hex_digit = 0;
    std::int16_t held_line_end = 0;  // upload writing: a CR LF waits
    std::int16_t upload_counter = 0;  // uploads opened; the mail code's boundary count
    std::int16_t upload_failed = 0;   // an upload could not be written whole (the disk is full)
    std::uint32_t upload_batch = 0;   // this request's uploads among the server's (0: none yet)
    std::uint16_t browser_flags = 0;
    Language language = Language::japanese;
    OutputBuffer output;
    // A status line has gone to the browser. Whoever writes a page late (the
    // 30-second rule, a worker's last words) looks here to know whether the
    // response still needs its start.
    std::atomic<bool> response_begun{false};
    std::atomic<std::int16_t> progress_code{0};  // step of the mail-server dialogue; 20/21 failures
    std::int32_t message_number = 0;  // current message number (negative: to delete)
    std::int16_t deletions = 0;       // DELE commands sent

    // POP3 and MIME processing (mail code).
    std::int16_t message_count = 0;
    std::int16_t reading_headers = 0;
    std::int16_t mime_kind = 0;
    std::int16_t part_header_flag = 0;
    std::int16_t transfer_decoding = 0;
    std::int16_t header_length = 0;
    std::int16_t part_start = 0;
    std::int16_t split_state = 0;
    std::int16_t part_number = 0;
    std::int16_t part_total = 0;
    std::int16_t probe_number = 0;
    std::int32_t mailer_flag = 0;

    std::int32_t body_remaining = -1;  // request body bytes still expected; -1 no length
    std::int32_t line_length = 0;      // bytes in `line`
    std::int64_t request_bytes = 0;    // bytes of the request received so far
    // A line longer than `line` is handed on in pieces: the piece in `line`
    // is followed by more of its line, and/or continues the line before.
    bool line_goes_on = false;
    bool line_is_rest = false;
    std::int32_t posted_text_length = 0;  // bytes in `quote` from a posted form
    std::int32_t posted_list_time = 0;
    std::atomic<std::int64_t> last_activity{0};  // LocalSeconds of the last sign of progress
    UserRecord* user = nullptr;        // the account the request acts for
    UserRecord* attachment_user = nullptr;  // owner named by an attachment URL
    const char* delete_cursor = nullptr;  // position in delete_list (mail code)
    const void* list_cursor = nullptr;    // position in the user's list cache (mail code)

    // --- texts (Shift_JIS) -------------------------------------------------
    FixedText<40> login_name;       // also the user's folder name under "temp"
    FixedText<40> login_password;
    char line[kLineCapacity];       // received line (NUL-terminated when handed on)
    char command[kLineCapacity];    // scratch: tokens, header lines, HTML pieces
    char scratch[kLineCapacity];    // second scratch: decoded values, dates
    char decoded_line[kLineCapacity];
    char receive_area[kLineCapacity];  // bytes from the browser; later collected headers
    // The header lines of the current MIME part of the message being read
    // (the message's own header lines are gathered by its POP3 session).
    HeaderCollector part_headers;
    // The fields of the header section parsed last (the message's or a
    // part's): its raw Content-Type and Content-Disposition name the part's
    // attachment. Set by parse_headers; it points into the collector.
    const HeaderFields* parsed_fields = nullptr;
    // The charset of the current part's text and its conversion.
    PartCharset part_charset;
    // Bytes of the part file being written (the open file) that wait to be
    // written in one piece.
    char part_file_pending[kPartFilePendingCapacity];
    std::size_t part_file_pending_length = 0;
    FixedText<kLineCapacity> delete_list;  // "N,N," or the identifier of a delete link
    char quote[kQuoteCapacity];     // posted message or address-book text
    char form_slots[form_slot::count][form_slot::capacity];

    // Headers of the message being read, and the Bcc line of an outgoing mail.
    FixedText<300> subject, date, from, to, cc, reply_to, message_id, references, in_reply_to,
        bcc;
    // Request texts of the router and the dispatcher.
    FixedText<300> request_file_path;
    FixedText<300> attachment_name;
    // The name of the current part's file as its link shows it: with every
    // character the mail gave (the file name itself has "_" for those that
    // Shift_JIS cannot hold).
    FixedText<260> attachment_shown_name;
    FixedText<300> prefilled_recipient;
    FixedText<300> sent_delete_id;
    // Where a POST came from: the Host, Origin and Referer headers.
    FixedText<300> host_header;
    FixedText<300> origin_header;
    FixedText<300> referer_header;

    char upload_names[kUploadSlots][300];  // browser's names of uploads; boundary table
    // "?user=NAME?check=N?lang=eng": 6 + 39 + 7 + 20 + 9 bytes and the NUL.
    FixedText<82> link_suffix;
    FixedText<80> split_id;
    char base64_carry[300];
};

// The 16-bit request state, written whole; wakes the reader thread of the
// record and the page thread.
void set_request_state(Connection& connection, std::int16_t state);
// A worker's response is whole and delivered: the browser sees its end at
// once (the reader thread, which would end it too, wakes only after the
// state changes), and the state becomes finished.
void finish_response(Connection& connection);
inline std::int16_t get_request_state(const Connection& connection) {
    return connection.request_state.load();
}

// Waits until the record's request state is one of `a`, `b`, or `timeout_ms`
// has passed; returns the state seen last.
std::int16_t wait_request_state(Connection& connection, std::int16_t a, std::int16_t b,
                                int timeout_ms);

// The page thread's wake-up: any change of a request state (and the end of a
// connection's thread) bumps a counter; the page thread waits for the counter
// to move, at most `timeout_ms`.
std::uint64_t page_thread_generation();
void wake_page_thread();
void wait_page_thread_wakeup(std::uint64_t seen_generation, int timeout_ms);

}  // namespace qavo
