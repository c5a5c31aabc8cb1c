/*
 * Converts between Shift_JIS bytes and Qt's strings by way of UTF-8, with explicit lengths rather
 * than a terminating zero.
 */
#include "gui/qt_text.h"

#include "platform/code_page.h"

namespace qavo {

QString from_sjis(std::string_view sjis) {
    std::string utf8 = cp932_to_utf8(sjis);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string to_sjis(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    return utf8_to_cp932(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace qavo
