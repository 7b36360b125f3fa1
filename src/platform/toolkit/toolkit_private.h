#pragma once
// Helpers shared by the toolkit's control files; not for use outside the toolkit.

#include "platform/toolkit/fonts.h"

#include <QColor>
#include <QDebug>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <type_traits>

namespace toolkit_detail {

// Design property names are matched without regard to case. A name that is already plain
// lower-case ASCII (as the control creation hands them over) is taken as it is, uncopied.
inline QString key(const QString &property)
{
    for (const QChar c : property) {
        const char16_t u = c.unicode();
        if (u <= u' ' || u > u'~' || (u >= u'A' && u <= u'Z'))
            return property.trimmed().toLower();
    }
    return property;
}

inline QColor colorOf(const QVariant &v)
{
    if (v.canConvert<QColor>()) {
        const QColor c = v.value<QColor>();
        if (c.isValid())
            return QColor(c.red(), c.green(), c.blue());   // design colours are opaque
    }
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::UInt
        || v.typeId() == QMetaType::LongLong) {
        const quint32 rgb = quint32(v.toLongLong());
        return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
    return QColor(v.toString());
}

// Runs an event hook so that no exception leaves it for Qt's event loop; a failing hook
// gives the result type's default (false for a Boolean event).
template <class R, class... A, class... B>
R guarded(const char *event, const std::function<R(A...)> &hook, B &&...args)
{
    if (!hook) {
        if constexpr (std::is_void_v<R>)
            return;
        else
            return R();
    }
    try {
        return hook(std::forward<B>(args)...);
    } catch (const std::exception &e) {
        qWarning("%s handler failed: %s", event, e.what());
    } catch (...) {
        qWarning("%s handler failed", event);
    }
    if constexpr (!std::is_void_v<R>)
        return R();
}

// The same for a call of a virtual event method.
template <class F>
auto guardedCall(const char *event, F &&f) -> decltype(f())
{
    using R = decltype(f());
    try {
        return f();
    } catch (const std::exception &e) {
        qWarning("%s failed: %s", event, e.what());
    } catch (...) {
        qWarning("%s failed", event);
    }
    if constexpr (!std::is_void_v<R>)
        return R();
}

// The text style entries common to every kind with text.
struct TextStyleRef {
    QString *font;
    double *size;
    bool *bold;
    bool *italic;
    bool *underline;
};

inline bool applyTextStyle(const QString &k, const QVariant &v, TextStyleRef s)
{
    if (k == QLatin1String("textfont")) {
        *s.font = v.toString();
    } else if (k == QLatin1String("textsize")) {
        *s.size = v.toDouble();
    } else if (k == QLatin1String("bold")) {
        *s.bold = v.toBool();
    } else if (k == QLatin1String("italic")) {
        *s.italic = v.toBool();
    } else if (k == QLatin1String("underline")) {
        *s.underline = v.toBool();
    } else if (k == QLatin1String("textunit")) {
        // always points here
    } else {
        return false;
    }
    return true;
}

// The caption and text style that the captioned kinds share; true when the property is one
// of them.
inline bool applyCaptionAndStyle(const QString &k, const QVariant &v, QString &caption, TextStyleRef s)
{
    if (applyTextStyle(k, v, s))
        return true;
    if (k == QLatin1String("caption")) {
        caption = v.toString();
        return true;
    }
    return false;
}

} // namespace toolkit_detail
