/*
 * Turns the four markup bytes into entities in bounded pieces: escape_html fills one buffer and
 * reports through `taken` how far it got, and write_escaped repeats it until the text is used up.
 */
#include "pages/html_escape.h"

#include <cstring>

#include "common/text.h"
#include "http/response_writer.h"

namespace qavo {

namespace {

const char* entity_for(char byte) {
    switch (byte) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return nullptr;
    }
}

}  // namespace

std::size_t escape_html(std::string_view text, char* target, std::size_t capacity, std::size_t& taken) {
    std::size_t length = 0;
    taken = 0;
    while (taken < text.size()) {
        const char* entity = entity_for(text[taken]);
        std::size_t piece = 1;
        if (entity != nullptr) {
            piece = std::strlen(entity);
        } else if (is_lead_byte(text[taken]) && taken + 1 < text.size()) {
            piece = 2;
        }
        // The `>=` keeps one byte for the closing NUL: with a capacity of 6, "&" (5 bytes) fits at
        // length 0, but then 5 + 1 >= 6 stops the next byte.
        if (length + piece >= capacity) {
            break;
        }
        if (entity != nullptr) {
            std::memcpy(target + length, entity, piece);
            taken += 1;
        } else {
            std::memcpy(target + length, text.data() + taken, piece);
            taken += piece;
        }
        length += piece;
    }
    target[length] = '\0';
    return length;
}

void write_escaped(Connection& connection, std::string_view text) {
    char piece[1024];
    while (!text.empty()) {
        std::size_t taken = 0;
        std::size_t length = escape_html(text, piece, sizeof piece, taken);
        write_text(connection, std::string_view(piece, length));
        // Ends because the longest piece is 6 bytes, so each round takes at least one byte.
        text.remove_prefix(taken);
    }
}

}  // namespace qavo
