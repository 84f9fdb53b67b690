/*
 * Gives GoogleTest readable text for values in failed expectations.
 */
#pragma once

#include "core/mail_failure.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable Qt values in test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

inline void PrintTo(const QRect &rect, std::ostream *out)
{
    *out << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x' << rect.height();
}

namespace corvane {
// GoogleTest finds PrintTo through the namespace of the argument's type, so this overload has to
// stand in corvane, beside MailFailureCode, and not with the others.
inline void PrintTo(MailFailureCode code, std::ostream *out)
{
    *out << enumName(code).toStdString();
}
} // namespace corvane
