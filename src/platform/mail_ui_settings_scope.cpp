/*
 * Turns a map of named, loosely typed values into a typed change, queues it in the store, and
 * republishes records handed back to it. A request does not touch the current record; that is
 * replaced only through setPreferences, which then notifies every binding.
 */
#include "platform/mail_ui_settings_scope.h"

#include <QMetaType>

namespace corvane {
namespace {

// Screens do not report failed saves; the record simply stays as it was.
QCoro::Task<void> saveQuietly(QCoro::Task<void> saving)
{
    // Nobody awaits this task, so it has to catch everything itself. It owns `saving` until the
    // save ends.
    try {
        co_await std::move(saving);
    } catch (...) {
    }
}

template <typename T>
bool take(const QVariant &value, std::optional<T> &field)
{
    // Compares types first because `value<T>()` converts where it can: the text "yes" would
    // otherwise turn into true for a bool field.
    if (value.metaType() != QMetaType::fromType<T>())
        return false;
    field = value.value<T>();
    return true;
}

// An int 240 is stored as 240.0, while a bool or the text "240" is refused. Ranges are not checked
// here.
bool takeNumber(const QVariant &value, std::optional<double> &field)
{
    // QML numbers arrive as int or double.
    if (value.metaType() != QMetaType::fromType<double>() && value.metaType() != QMetaType::fromType<int>())
        return false;
    field = value.toDouble();
    return true;
}

bool takeTexts(const QVariant &value, std::optional<QStringList> &field)
{
    if (value.metaType() == QMetaType::fromType<QStringList>()) {
        field = value.toStringList();
        return true;
    }
    if (value.metaType() != QMetaType::fromType<QVariantList>())
        return false;
    // Collected apart from `field`, so a list with one non-string element leaves the field unset.
    // An empty list is accepted and clears the stored one.
    QStringList texts;
    for (const QVariant &element : value.toList()) {
        if (element.metaType() != QMetaType::fromType<QString>())
            return false;
        texts.append(element.toString());
    }
    field = texts;
    return true;
}

// Names match exactly, including case. A new setting needs a branch here, or any change that
// mentions it is refused whole.
bool takeField(const QString &name, const QVariant &value, MailUiPreferencesChange &change)
{
    if (name == u"sidebarWidth")
        return takeNumber(value, change.sidebarWidth);
    if (name == u"listWidth")
        return takeNumber(value, change.listWidth);
    if (name == u"sidebarVisible")
        return take(value, change.sidebarVisible);
    if (name == u"listVisible")
        return take(value, change.listVisible);
    if (name == u"theme")
        return take(value, change.theme);
    if (name == u"language")
        return take(value, change.language);
    if (name == u"fontScale")
        return takeNumber(value, change.fontScale);
    if (name == u"signatureTemplate")
        return take(value, change.signatureTemplate);
    if (name == u"listDensity")
        return take(value, change.listDensity);
    if (name == u"swipeAction")
        return take(value, change.swipeAction);
    if (name == u"layoutMode")
        return take(value, change.layoutMode);
    if (name == u"notificationsEnabled")
        return take(value, change.notificationsEnabled);
    if (name == u"defaultSenderAccount")
        return take(value, change.defaultSenderAccount);
    if (name == u"pinnedFolders")
        return takeTexts(value, change.pinnedFolders);
    return false;
}

} // namespace

MailUiSettingsScope::MailUiSettingsScope(std::shared_ptr<ObservedMailUiPreferenceStore> store,
                                         MailUiPreferences current, QObject *parent)
    : QObject(parent), store_(std::move(store)), preferences_(std::move(current))
{
}

void MailUiSettingsScope::setPreferences(MailUiPreferences preferences)
{
    // Assigned before the signal, because bindings read the getters again as soon as it is
    // emitted.
    preferences_ = std::move(preferences);
    Q_EMIT preferencesChanged();
}

bool MailUiSettingsScope::change(const QVariantMap &fields)
{
    MailUiPreferencesChange change;
    for (auto field = fields.constBegin(); field != fields.constEnd(); ++field) {
        // One bad entry drops the whole change: a valid theme beside a `sidebarWidth` of "wide"
        // saves neither.
        if (!takeField(field.key(), field.value(), change))
            return false;
    }
    // True means queued, not stored: a theme of "pink" has the right type and returns true, though
    // the device store refuses it later. An empty map saves the latest record again.
    saveQuietly(store_->update(std::move(change)));
    return true;
}

} // namespace corvane
