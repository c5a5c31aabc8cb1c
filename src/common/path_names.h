// Parts of a path: extension, file name, folder. Paths are Shift_JIS texts
// with "\\" as the separator; "/" counts as one too (it is the separator of
// the OS paths and of URLs). A double-byte character is one unit: its trail
// byte is never taken for a separator or a dot, even when it is 0x5C ("\\").
// The results are views into the given path.
#pragma once

#include <string_view>

namespace qavo {

// The path without its extension: cut at the last "." of the last path
// element, unless that "." is the first byte of the path.
//   "C:\\srv\\webmail.exe" -> "C:\\srv\\webmail"; "C:\\a.b\\webmail" unchanged.
std::string_view strip_extension(std::string_view path);

// The text after the last "." of the last path element (also after ":");
// empty when that element has no "." after a separator; the whole path when
// the path has neither a separator nor a "." after its first byte.
//   "photo.JPG" -> "JPG"; "dir\\name" -> ""; "name" -> "name".
std::string_view extension_of(std::string_view path);

// The text after the last "\\", "/" or ":"; the whole path when it has none.
std::string_view file_name_of(std::string_view path);

// The path before its last separator (the separator dropped); the whole path
// when it has no separator after its first byte.
std::string_view directory_of(std::string_view path);

}  // namespace qavo
