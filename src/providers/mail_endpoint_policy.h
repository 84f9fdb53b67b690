#pragma once

#include "providers/imap_smtp_configuration.h"

#include <optional>

namespace corvane {

// Port advice for the manual settings form: flags a typed port that is the usual one of the
// other security mode. It never changes a value by itself.
struct MailEndpointPolicy {
    static std::optional<int> recommendedPort(std::optional<int> port, MailTransportSecurity security, bool incoming);
};

} // namespace corvane
