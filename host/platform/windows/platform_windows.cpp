/*
 * Supplies the Windows versions of the platform functions. Two objects made for a window each
 * install themselves as a native event filter on the application: one offers the desktop services
 * and keeps the title bar's theme current, the other answers for the appearance settings and calls
 * back when they change. Both take the window's handle once, when built, and act only on messages
 * for that handle.
 */
#include "../platform.h"

#include "windows_appearance.h"
#include "windows_credential_vault.h"
#include "windows_desktop_services.h"
#include "windows_process.h"
#include "windows_title_bar.h"

#include "design/mail_desktop_settings.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWindow>

namespace corvane::host {

namespace {

// The desktop services of the window, which also keep its title bar in the user's app mode.
class WindowDesktop final : public DesktopServices, public QAbstractNativeEventFilter {
public:
    // winId() creates the native window if there is none yet. The theme is applied once here
    // because the filter reacts only to later changes.
    explicit WindowDesktop(QWindow &window)
        : handle_(reinterpret_cast<HWND>(window.winId())), services_(handle_)
    {
        applyTitleBarTheme(handle_);
        qApp->installNativeEventFilter(this);
    }
    // The application object must still be alive here, so the window's services have to go before
    // it does.
    ~WindowDesktop() override { qApp->removeNativeEventFilter(this); }

    StorageRoot storageRoot() override { return services_.storageRoot(); }
    bool openUrl(const std::string &url, Browser browser) override { return services_.openUrl(url, browser); }

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const auto *msg = static_cast<const MSG *>(message);
        if (msg->hwnd == handle_ && msg->message == WM_DWMCOLORIZATIONCOLORCHANGED)
            applyTitleBarTheme(handle_);
        // False lets Qt go on handling the message; the filter only listens.
        return false;
    }

private:
    // Stays declared before services_, which is built from it: members are initialised in
    // declaration order.
    HWND handle_;
    WindowsDesktopServices services_;
};

// The app colour mode and the client-area animations setting; Windows announces a change of
// either to every top-level window.
class WindowsPlatformDesktop final : public MailPlatformDesktop, public QAbstractNativeEventFilter {
public:
    explicit WindowsPlatformDesktop(QWindow &window) : handle_(reinterpret_cast<HWND>(window.winId()))
    {
        qApp->installNativeEventFilter(this);
    }
    ~WindowsPlatformDesktop() override { qApp->removeNativeEventFilter(this); }

    bool prefersDark() override { return appsUseDarkMode(); }
    bool animationsDisabled() override { return clientAreaAnimationsOff(); }
    // Holds a single callback: a later call replaces the earlier one, and an empty function stops
    // the reports.
    void watch(std::function<void()> changed) override { changed_ = std::move(changed); }

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const auto *msg = static_cast<const MSG *>(message);
        if (msg->hwnd == handle_ && changed_ && isAppearanceChange(msg->message, msg->wParam, msg->lParam))
            changed_();
        return false;
    }

private:
    HWND handle_;
    std::function<void()> changed_;
};

} // namespace

std::unique_ptr<CredentialVault> makeCredentialVault()
{
    return std::make_unique<WindowsCredentialVault>();
}

std::unique_ptr<DesktopServices> makeDesktopServices(QWindow &window)
{
    return std::make_unique<WindowDesktop>(window);
}

std::unique_ptr<MailPlatformDesktop> makePlatformDesktop(QWindow &window)
{
    return std::make_unique<WindowsPlatformDesktop>(window);
}

StorageRoot profileStorageRoot()
{
    // Needed before any window exists, so the services get a null handle and are asked for nothing
    // but the storage root.
    return WindowsDesktopServices(nullptr).storageRoot();
}

QStringList hostArguments(int, char **)
{
    QStringList arguments;
    // The parameters are ignored; the strings from processArguments() are read as UTF-8.
    for (const std::string &argument : processArguments())
        arguments << QString::fromStdString(argument);
    return arguments;
}

void keepOutOfCrashDumps()
{
    refuseErrorReporting();
}

void prepareProcess()
{
    attachConsole();
    enterComApartment();
    setAppUserModelId();
}

void finishProcess()
{
    // Called once runApp has returned, when the window and the application object are already
    // destroyed.
    leaveComApartment();
}

} // namespace corvane::host
