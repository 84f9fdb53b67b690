#include "../platform.h"

#include "linux_desktop_services.h"
#include "secret_service_vault.h"

#include "design/mail_desktop_settings.h"

#include <QStringDecoder>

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

QStringList hostArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString argument = decoder(QByteArrayView(argv[i]));
        arguments << (decoder.hasError() ? QString() : argument);
    }
    return arguments;
}

void prepareProcess()
{
}

void finishProcess()
{
}

} // namespace corvane::host
