// The MIME kind of a message or part, from its Content-Type: what is done
// with its lines, and which mark the mail list gives a message.
#pragma once

#include <cstdint>
#include <string_view>

namespace qavo {

namespace mime_kind {
inline constexpr std::int16_t text = 0;         // text/* other than html; no Content-Type
inline constexpr std::int16_t html = 1;         // text/html
inline constexpr std::int16_t image = 2;        // image/*
inline constexpr std::int16_t other = 3;        // application/*, audio/*, message/* ...
inline constexpr std::int16_t multipart = 4;    // multipart/* other than alternative
inline constexpr std::int16_t alternative = 5;  // multipart/alternative
inline constexpr std::int16_t alternative_text = 6;  // text/* other than html inside an alternative
}  // namespace mime_kind

// The kind that a Content-Type value gives by its type and subtype alone
// (compared in any case): the type is the token up to a blank or "/", the
// subtype the token up to a blank or ";" after it. A value without a type
// keeps `kind_before` (a part without Content-Type keeps the kind of the
// part before it); a plain-text part after an alternative's kind becomes
// alternative_text. What a part's name parameter or a message being
// read adds to this (HTML attachments, enclosed messages) is the MIME
// reader's business.
std::int16_t content_type_kind(std::string_view content_type, std::int16_t kind_before);

// True for the kinds that the mail list marks as having attachments.
bool kind_has_attachments(std::int16_t kind);

}  // namespace qavo
