/*
 * Supplies the Linux versions of the platform functions: the vault and desktop services, the
 * command line as text, and the limits on dumps. The window arguments go unused here, and process
 * setup and teardown have nothing to do.
 */
#include "../platform.h"

#include "linux_desktop_services.h"
#include "secret_service_vault.h"

#include "design/mail_desktop_settings.h"

#include <QStringDecoder>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace corvane::host {

std::unique_ptr<CredentialVault> makeCredentialVault()
{
    return std::make_unique<SecretServiceVault>();
}

std::unique_ptr<DesktopServices> makeDesktopServices(QWindow &)
{
    return std::make_unique<LinuxDesktopServices>();
}

std::unique_ptr<MailPlatformDesktop> makePlatformDesktop(QWindow &)
{
    return nullptr;
}

StorageRoot profileStorageRoot()
{
    return LinuxDesktopServices().storageRoot();
}

QStringList hostArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        // A decoder for each argument keeps an error in one from marking the next. A bad argument
        // still adds an empty string, so the others keep their positions.
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString argument = decoder(QByteArrayView(argv[i]));
        arguments << (decoder.hasError() ? QString() : argument);
    }
    return arguments;
}

void keepOutOfCrashDumps()
{
    // Not dumpable also keeps /proc/PID/mem and ptrace from the user's other processes.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

void prepareProcess()
{
}

void finishProcess()
{
}

} // namespace corvane::host
