/*
 * Compares a port with the usual one of the other security mode and answers its counterpart, so
 * incoming 993 without TLS gives 143, while incoming 993 with TLS or an empty port gives nothing.
 */
#include "providers/mail_endpoint_policy.h"

namespace corvane {

std::optional<int> MailEndpointPolicy::recommendedPort(std::optional<int> port, MailTransportSecurity security,
                                                       bool incoming)
{
    if (!port)
        return std::nullopt;
    const bool tls = security == MailTransportSecurity::tls;
    if (incoming) {
        if (tls && *port == 143)
            return 993;
        if (!tls && *port == 993)
            return 143;
    } else {
        if (tls && (*port == 25 || *port == 587))
            return 465;
        if (!tls && *port == 465)
            return 587;
    }
    return std::nullopt;
}

} // namespace corvane
