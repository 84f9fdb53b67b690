/*
 * Carries the page's choices to the settings scope and reads the current ones back from it. Each
 * setter ends in save() with one field name and one value, and the scope's signal is passed on so
 * that the page reads the getters again. The font scale alone has state here: the step last saved
 * is remembered until the scope reports that same value. Font scale and signature are limited
 * before they are saved, while the other choices are passed on as given.
 */
#include "ui/mail_reading_preferences_model.h"

#include "l10n/mail_strings.h"
#include "platform/mail_ui_settings_scope.h"

#include <QVariantMap>

#include <cmath>

namespace corvane {
namespace {

struct Choice {
    const char16_t *value;
    const char16_t *label;
};

const Choice kDensities[] = {{u"comfortable", mailTextKey(u"舒适")}, {u"compact", mailTextKey(u"紧凑")}};
const Choice kLayouts[] = {{u"adaptive", mailTextKey(u"自适应")}, {u"reading", mailTextKey(u"优先阅读")}};
const Choice kSwipes[] = {
    {u"none", mailTextKey(u"关闭")}, {u"archive", mailTextKey(u"归档")}, {u"star", mailTextKey(u"星标")}};

// Labels stay untranslated in the result, which lets the choice properties be constant while the
// language changes.
template <std::size_t N>
QVariantList choices(const Choice (&table)[N])
{
    QVariantList list;
    for (const Choice &choice : table)
        list.append(QVariantMap{{QStringLiteral("value"), QString::fromUtf16(choice.value)},
                                {QStringLiteral("label"), QString::fromUtf16(choice.label)}});
    return list;
}

// The slider's value on its grid of tenths, within its range.
double stepOf(double value)
{
    const double clamped = std::clamp(value, MailReadingPreferencesModel::kMinimumFontScale,
                                      MailReadingPreferencesModel::kMaximumFontScale);
    // 1.24 becomes 1.2 and 1.27 becomes 1.3. Both ends of the range are tenths themselves, so
    // rounding after the clamp cannot leave the range.
    return std::round(clamped * 10.0) / 10.0;
}

} // namespace

MailReadingPreferencesModel::MailReadingPreferencesModel(MailUiSettingsScope &settings, QObject *parent)
    : QObject(parent), settings_(settings)
{
    connect(&settings, &MailUiSettingsScope::preferencesChanged, this, [this] {
        // The signal may come from another field's change while the scope still has the old scale;
        // the remembered step is dropped only once the scope has reached it. The tolerance absorbs
        // floating-point differences far below one step.
        if (movedScale_ && std::abs(*movedScale_ - fontScale()) < 1e-9)
            movedScale_.reset();
        Q_EMIT preferencesChanged();
    });
}

double MailReadingPreferencesModel::fontScale() const { return settings_.fontScale(); }

QString MailReadingPreferencesModel::fontScaleLabel() const
{
    // Rounded rather than cut, so that a product just under a whole number does not show one
    // percent too little; 1.1 gives "110%".
    return QString::number(std::lround(fontScale() * 100.0)) + QLatin1Char('%');
}

QString MailReadingPreferencesModel::listDensity() const { return settings_.listDensity(); }
QString MailReadingPreferencesModel::layoutMode() const { return settings_.layoutMode(); }
QString MailReadingPreferencesModel::swipeAction() const { return settings_.swipeAction(); }
bool MailReadingPreferencesModel::notificationsEnabled() const { return settings_.notificationsEnabled(); }
QString MailReadingPreferencesModel::signatureTemplate() const { return settings_.signatureTemplate(); }
QVariantList MailReadingPreferencesModel::densityChoices() const { return choices(kDensities); }
QVariantList MailReadingPreferencesModel::layoutChoices() const { return choices(kLayouts); }
QVariantList MailReadingPreferencesModel::swipeChoices() const { return choices(kSwipes); }

QString MailReadingPreferencesModel::limitSignature(const QString &text)
{
    if (text.size() <= kSignatureLimit)
        return text;
    // If the last unit that would be kept, at index 1999, is the first half of a surrogate pair,
    // the cut moves to 1999 so that the pair is dropped whole.
    const qsizetype cut = text.at(kSignatureLimit - 1).isHighSurrogate() ? kSignatureLimit - 1 : kSignatureLimit;
    return text.left(cut);
}

void MailReadingPreferencesModel::save(const QString &field, const QVariant &value)
{
    settings_.change({{field, value}});
}

void MailReadingPreferencesModel::moveFontScale(double value)
{
    const double step = stepOf(value);
    // Compares with the step already sent, if there is one, as the scope may lag behind the
    // slider. Starting from 1.0, a move to 1.04 saves nothing, 1.06 saves 1.1, and 1.12 saves
    // nothing more even if the scope still says 1.0.
    if (std::abs(step - movedScale_.value_or(fontScale())) < 1e-9)
        return;
    // Set before saving, so that a signal raised during the save already finds the step and can
    // clear it.
    movedScale_ = step;
    save(QStringLiteral("fontScale"), step);
}

void MailReadingPreferencesModel::chooseListDensity(const QString &value) { save(QStringLiteral("listDensity"), value); }

void MailReadingPreferencesModel::chooseLayoutMode(const QString &value) { save(QStringLiteral("layoutMode"), value); }

void MailReadingPreferencesModel::chooseSwipeAction(const QString &value) { save(QStringLiteral("swipeAction"), value); }

void MailReadingPreferencesModel::setNotificationsEnabled(bool enabled)
{
    save(QStringLiteral("notificationsEnabled"), enabled);
}

QString MailReadingPreferencesModel::editSignature(const QString &text)
{
    const QString limited = limitSignature(text);
    save(QStringLiteral("signatureTemplate"), limited);
    return limited;
}

} // namespace corvane
