#include "l10n/mail_date_format.h"

#include <QLocale>

namespace corvane {

QString mailMediumDateTime(const QDateTime &instant, const QString &activeLanguage)
{
    // Qt knows a long and a short date form only; these are the locales' medium ones.
    QString pattern = QStringLiteral("yyyy年M月d日");
    if (activeLanguage == u"en")
        pattern = QStringLiteral("MMM d, yyyy");
    else if (activeLanguage == u"ja")
        pattern = QStringLiteral("yyyy/MM/dd");
    const QLocale locale(activeLanguage);
    const QDateTime local = instant.toLocalTime();
    return locale.toString(local.date(), pattern) + u' ' + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace corvane
