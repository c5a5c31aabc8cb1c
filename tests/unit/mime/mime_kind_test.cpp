// The MIME kind given by a Content-Type value.
#include "mime/mime_kind.h"

#include <gtest/gtest.h>

namespace qavo {
namespace {

// The kind depends on the header value and on the kind held before it. Inside an alternative,
// text/plain becomes alternative_text, while text/html gives html whatever came before.
TEST(MimeKind, ByTypeAndSubtype) {
    struct Case {
        const char* content_type;
        std::int16_t before;
        std::int16_t kind;
    };
    // Type and subtype must match as whole words, in any case: "text/htmlx" is plain text and not
    // html, and "texts/plain" is no text type at all. An unknown subtype of text falls back to
    // text. A blank value names no type, so the kind before is handed back unchanged.
    const Case cases[] = {
        {"text/plain; charset=iso-2022-jp", mime_kind::text, mime_kind::text},
        {"TEXT/PLAIN", mime_kind::text, mime_kind::text},
        {"text/html; charset=utf-8", mime_kind::text, mime_kind::html},
        {"Text/HTML", mime_kind::text, mime_kind::html},
        {"text/htmlx", mime_kind::text, mime_kind::text},
        {"text/plain", mime_kind::alternative, mime_kind::alternative_text},
        {"text/html", mime_kind::alternative, mime_kind::html},
        {"image/jpeg; name=\"a.jpg\"", mime_kind::text, mime_kind::image},
        {"multipart/mixed; boundary=\"b\"", mime_kind::text, mime_kind::multipart},
        {"multipart/related; boundary=b", mime_kind::text, mime_kind::multipart},
        {"multipart/alternative; boundary=b", mime_kind::text, mime_kind::alternative},
        {"Multipart/Alternative;boundary=b", mime_kind::text, mime_kind::alternative},
        // A folded value keeps the tab of its continuation.
        {"multipart/alternative;\tboundary=b", mime_kind::text, mime_kind::alternative},
        {"text/html\t; charset=utf-8", mime_kind::text, mime_kind::html},
        {"application/pdf", mime_kind::text, mime_kind::other},
        {"message/rfc822", mime_kind::text, mime_kind::other},
        {"texts/plain", mime_kind::text, mime_kind::other},
        {"", mime_kind::image, mime_kind::image},  // no type: the kind before stays
        {"  ", mime_kind::multipart, mime_kind::multipart},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(content_type_kind(c.content_type, c.before), c.kind) << c.content_type;
    }
}

// The alternative kind is also a multipart type, but its parts are versions of one text, so it
// must not set the mark. Plain multipart sets it from the kind alone, without a look at the parts.
TEST(MimeKind, AttachmentMark) {
    EXPECT_FALSE(kind_has_attachments(mime_kind::text));
    EXPECT_FALSE(kind_has_attachments(mime_kind::html));
    EXPECT_FALSE(kind_has_attachments(mime_kind::alternative));
    EXPECT_TRUE(kind_has_attachments(mime_kind::image));
    EXPECT_TRUE(kind_has_attachments(mime_kind::other));
    EXPECT_TRUE(kind_has_attachments(mime_kind::multipart));
}

}  // namespace
}  // namespace qavo
