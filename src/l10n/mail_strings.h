#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

namespace corvane {

// One row of the translation table: a Chinese source text, exactly as the screens write it, and
// its English and Japanese texts.
struct MailStringRow {
    QStringView source;
    QStringView en;
    QStringView ja;
};

// The built-in table in its fixed order. It never changes while the program runs.
std::span<const MailStringRow> mailStringTable();

// The language whose texts the screens show, "zh", "en" or "ja", for a language preference
// ("zh", "en", "ja" or "system"). With "system" it is the first of `systemLanguages` (locale
// names, most preferred first) that is Chinese, English or Japanese, compared by language only;
// Chinese when none is. An unknown preference counts as Chinese.
QString mailActiveLanguage(const QString &preference, const QStringList &systemLanguages);

// The text to show for `source` in `activeLanguage`: the row's translation in that language, or
// the source itself when no row has exactly that key or the language has no column (Chinese).
// Only the program's own texts pass through here, never names, addresses or subjects.
QString mailText(const QString &source, const QString &activeLanguage);

// The same in the application's current language (MailLanguageScope).
QString mailText(const QString &source);

// Marks a source text kept as it is and looked up through mailText later (a table of entries
// translated when they are shown).
constexpr const char16_t *mailTextKey(const char16_t *source)
{
    return source;
}

} // namespace corvane
