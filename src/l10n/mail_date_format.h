#pragma once

#include <QDateTime>
#include <QString>

namespace corvane {

// `instant` in local time as the language's locale writes a moment in a sentence: the date in
// its medium form ("Dec 17, 2026", "2026年12月17日", "2026/12/17"), a blank, and the hour and
// minute in its time-of-day form. `activeLanguage` is "zh", "en" or "ja".
QString mailMediumDateTime(const QDateTime &instant, const QString &activeLanguage);

} // namespace corvane
