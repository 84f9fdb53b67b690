/*
 * Keeps two desktop flags current from either of two sources: the settings portal on the session
 * bus, or a platform object supplied by the host. On the portal path, start() subscribes and then
 * sends two asynchronous reads; replies and change signals meet in apply(), which picks the
 * setting by group and key. follow() bypasses apply() and copies both flags straight from the
 * platform. Both paths end in the two setters, which emit only when a value differs.
 */
#include "design/mail_desktop_settings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace corvane {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// Older portals wrap the value of Read in one more variant.
QVariant unwrapped(QVariant value)
{
    // Loops, so a value nested in several variants, or in none, comes out plain.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

MailDesktopSettings::MailDesktopSettings(QObject *parent)
    : QObject(parent)
{
}

void MailDesktopSettings::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the reads are sent, so a change made while they are in flight is not
    // missed.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(appearanceGroup, colorSchemeKey);
    read(interfaceGroup, animationsKey);
}

void MailDesktopSettings::follow(MailPlatformDesktop &platform)
{
    // The platform may call this after the object is gone, hence the QPointer; the platform itself
    // is held by plain reference and must outlive every call.
    const auto take = [self = QPointer<MailDesktopSettings>(this), &platform] {
        if (!self)
            return;
        self->setPrefersDark(platform.prefersDark());
        self->setAnimationsDisabled(platform.animationsDisabled());
    };
    take();
    platform.watch(take);
}

void MailDesktopSettings::read(const QString &group, const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    call << group << key;
    // Parented to this object, so a reply still pending at its destruction is dropped with the
    // watcher.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // An error reply leaves the flag at its present value.
        if (!reply.isError())
            apply(group, key, reply.value().variant());
    });
}

void MailDesktopSettings::settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    apply(group, key, value.variant());
}

void MailDesktopSettings::apply(const QString &group, const QString &key, const QVariant &value)
{
    const QVariant setting = unwrapped(value);
    if (group == appearanceGroup && key == colorSchemeKey) {
        // 1 is "prefer dark"; 0 (no preference) and 2 ("prefer light") both mean light.
        setPrefersDark(setting.toUInt() == 1);
    } else if (group == interfaceGroup && key == animationsKey && setting.userType() == QMetaType::Bool) {
        // The key says enabled and the flag says disabled, so true from the desktop is stored as
        // false.
        setAnimationsDisabled(!setting.toBool());
    }
}

void MailDesktopSettings::setPrefersDark(bool dark)
{
    if (dark == prefersDark_)
        return;
    prefersDark_ = dark;
    Q_EMIT prefersDarkChanged();
}

void MailDesktopSettings::setAnimationsDisabled(bool disabled)
{
    if (disabled == animationsDisabled_)
        return;
    animationsDisabled_ = disabled;
    Q_EMIT animationsDisabledChanged();
}

} // namespace corvane
