// The desktop's side of texts: everything the logic holds is Shift_JIS
// (CP932), everything Qt shows is UTF-16.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace qavo {

QString from_sjis(std::string_view sjis);
// Characters Shift_JIS cannot write become "?".
std::string to_sjis(const QString& text);

}  // namespace qavo
