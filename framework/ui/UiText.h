#pragma once
// The adapters every window uses between the headless texts and Qt: UTF-8 and UTF-16 strings to
// QString and back, keyed texts, and widgets named for tests and screenshots. Include it in .cpp
// files only, so a file's own helpers never meet these through another header.
#include "framework/NamedStrings.h"

#include <QString>

#include <string>
#include <string_view>

namespace orvex {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }
inline QString Q(const char* text) { return QString::fromUtf8(text); }
inline QString Q(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString Q(const std::u16string& text) { return Q(std::u16string_view(text)); }
inline std::string S(const QString& text) { return text.toStdString(); }
inline std::u16string U(const QString& text) { return text.toStdU16String(); }

// The keyed text (GetNamedString) as a QString.
inline QString T(std::string_view key, std::string_view text) { return Q(GetNamedString(key, text)); }

// The widget, given an object name.
template <class W>
W* Named(W* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

} // namespace orvex
