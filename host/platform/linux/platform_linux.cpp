#include "../platform.h"

#include "linux_desktop_services.h"
#include "secret_service_vault.h"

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
