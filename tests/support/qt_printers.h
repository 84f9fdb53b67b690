#pragma once

#include "core/mail_failure.h"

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

namespace corvane {
inline void PrintTo(MailFailureCode code, std::ostream *out)
{
    *out << enumName(code).toStdString();
}
} // namespace corvane
