// Finishing an HTML part: the part's temporary file is read whole, shown
// through the sanitiser and deleted.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "sanitizer/html_sanitizer.h"

namespace qavo {

enum class HtmlPartResult {
    shown,       // written and deleted
    not_opened,  // the file could not be opened: nothing written, the file stays
    no_memory,   // no buffer for it: nothing written, the file deleted
};

// A part larger than this gets no buffer (it would not fit one).
inline constexpr std::size_t kMaxHtmlPartBytes = std::size_t{256} << 20;

// Turns the part's bytes into Shift_JIS (ISO-2022-JP, EUC-JP ... by the
// charset the part declared); empty: the bytes are Shift_JIS already.
using ShiftJisConversion = std::function<std::string(std::string_view)>;

HtmlPartResult show_html_part_file(std::string_view system_path, const MailLinks& links,
                                   HtmlSink& sink, const ShiftJisConversion& to_shift_jis = {});

}  // namespace qavo
