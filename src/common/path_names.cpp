#include "common/path_names.h"

#include "common/text.h"

namespace qavo {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_name_end(char c) { return is_separator(c) || c == ':'; }

// The position of the last single byte (not part of a double-byte character)
// at or after `from` that `wanted` accepts; kNone when there is none.
template <typename Predicate>
std::size_t last_single_byte(std::string_view path, std::size_t from, Predicate wanted) {
    std::size_t found = kNone;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (is_lead_byte(path[i]) && i + 1 < path.size()) {
            ++i;
        } else if (i >= from && wanted(path[i])) {
            found = i;
        }
    }
    return found;
}

}  // namespace

std::string_view strip_extension(std::string_view path) {
    // The first byte is never looked at, so ".profile" keeps its name.
    std::size_t at = last_single_byte(path, 1, [](char c) { return c == '.' || is_separator(c); });
    return at != kNone && path[at] == '.' ? path.substr(0, at) : path;
}

std::string_view extension_of(std::string_view path) {
    std::size_t at = last_single_byte(path, 1, [](char c) { return c == '.' || is_name_end(c); });
    if (at == kNone) {
        return path;
    }
    return path[at] == '.' ? path.substr(at + 1) : path.substr(path.size());
}

std::string_view file_name_of(std::string_view path) {
    std::size_t at = last_single_byte(path, 0, is_name_end);
    return at == kNone ? path : path.substr(at + 1);
}

std::string_view directory_of(std::string_view path) {
    std::size_t at = last_single_byte(path, 1, is_separator);
    return at == kNone ? path : path.substr(0, at);
}

}  // namespace qavo
