#pragma once

#include "channels/host_channels.h"
#include "platform/credential_vault.h"
#include "platform/desktop_services.h"

#include "channel/channel_messenger.h"

#include <QQuickView>
#include <QStringList>

#include <memory>

namespace corvane {
class MailPlatformDesktop;
}

namespace corvane::host {

// The one top-level window: the app draws in it and reaches the host through its channels.
class MainWindow {
public:
    MainWindow();
    ~MainWindow();

    // Builds the window with its outer (frame) rectangle at `origin` with `size` (logical pixels),
    // opens the channels and starts the app. False when the app cannot be started; nothing is
    // shown then.
    bool create(const QString &title, QPoint origin, QSize size, const QStringList &arguments);
    void show();
    // Shows the window again when it was minimised, over the others and with the focus, as far
    // as the desktop lets a program take it.
    void bringToFront();

    QQuickView &view() { return view_; }
    ChannelMessenger &messenger() { return messenger_; }

private:
    ChannelMessenger messenger_;
    QQuickView view_;
    std::unique_ptr<QObject> outerGeometry_;
    std::unique_ptr<CredentialVault> vault_;
    std::unique_ptr<DesktopServices> desktop_;
    std::unique_ptr<MailPlatformDesktop> platformDesktop_;
    // Released first: the channels go before the window and its engine.
    std::unique_ptr<HostChannels> channels_;
};

} // namespace corvane::host
