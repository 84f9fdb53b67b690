#pragma once

#include "credential_vault.h"
#include "desktop_services.h"

#include <QStringList>

#include <memory>

class QWindow;

namespace corvane {
class MailPlatformDesktop;
}

namespace corvane::host {

// This platform's services; the implementation is chosen when the host is built.
std::unique_ptr<CredentialVault> makeCredentialVault();
// Also keeps the window's platform decorations (such as the title-bar theme) right.
std::unique_ptr<DesktopServices> makeDesktopServices(QWindow &window);

// The desktop's light or dark and animations settings as this platform's host reads them, followed
// while `window` lives; none where the app reads them itself (the desktop portal on Linux).
std::unique_ptr<MailPlatformDesktop> makePlatformDesktop(QWindow &window);

// The command line without the program; an argument that is not valid text becomes empty.
QStringList hostArguments(int argc, char **argv);

// Steps that must come before anything else in the process (console, COM, app identity).
void prepareProcess();
// Undoes what prepareProcess set up, after the window is gone.
void finishProcess();

} // namespace corvane::host
