#include "core/mail_view_records.h"

namespace corvane {

QString mailTimeLabel(const QDateTime &receivedAt)
{
    return receivedAt.toLocalTime().toString(Qt::ISODate).left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
}

} // namespace corvane
