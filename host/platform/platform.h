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

// The data root of the profile, as the storage channel gives it, known before any window.
StorageRoot profileStorageRoot();

// The command line without the program; an argument that is not valid text becomes empty.
QStringList hostArguments(int argc, char **argv);

// Keeps the process's memory, which holds the key of every open account database, out of crash
// dumps: no core file and no ptrace by the user's other processes on Linux, no Windows Error
// Reporting on Windows. Release builds only: a developer's build keeps its dumps and debugger.
void keepOutOfCrashDumps();

// Steps that must come before anything else in the process (console, COM, app identity).
void prepareProcess();
// Undoes what prepareProcess set up, after the window is gone.
void finishProcess();

} // namespace corvane::host
