#include "core/mail_view_records.h"

#include <ctime>

namespace corvane {

MailTimeLabels::MailTimeLabels()
{
    tzset();
}

// localtime_r converts with the zone the last tzset() read, so the rows of one list share it.
QString MailTimeLabels::label(const QDateTime &receivedAt) const
{
    if (receivedAt.isValid()) {
        const qint64 msecs = receivedAt.toMSecsSinceEpoch();
        // Whole seconds towards negative infinity: the label cuts to the minute, never rounds.
        const std::time_t seconds = std::time_t(msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0));
        std::tm local{};
        if (localtime_r(&seconds, &local) && local.tm_year >= 1 - 1900 && local.tm_year <= 9999 - 1900) {
            return QString::asprintf("%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                     local.tm_hour, local.tm_min);
        }
    }
    // Years that four digits do not hold, and invalid times, as Qt writes them.
    return receivedAt.toLocalTime().toString(Qt::ISODate).left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString mailTimeLabel(const QDateTime &receivedAt)
{
    return MailTimeLabels().label(receivedAt);
}

} // namespace corvane
