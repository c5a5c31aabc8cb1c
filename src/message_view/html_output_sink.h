// The sanitiser's output through a connection's output buffer: its HTML in
// plain mode, its text in escaping mode, as the message page writes an HTML
// part. Each escaped run is mail text of its own and is ended where it ends,
// so nothing of it (a half-width katakana waiting for its voicing mark, a
// lead byte) joins the HTML that follows.
#pragma once

#include "sanitizer/html_sanitizer.h"
#include "http/output_buffer.h"

namespace qavo {

class OutputBufferHtmlSink final : public HtmlSink {
public:
    OutputBufferHtmlSink(OutputBuffer& buffer, const WriteContext& context)
        : buffer_(buffer), context_(context) {}

    void write_html(std::string_view html) override { buffer_.write(html, kWritePlain, context_); }
    void write_escaped_text(std::string_view text) override {
        buffer_.write(text, kWriteEscape, context_);
        buffer_.end_mail_text();  // the HTML after it is read as HTML
    }

private:
    OutputBuffer& buffer_;
    const WriteContext& context_;
};

}  // namespace qavo
