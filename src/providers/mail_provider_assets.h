#pragma once

#include "core/enum_names.h"

#include <QString>

namespace corvane {

// The outline icons the provider marks are drawn with.
enum class MailProviderIconKind { verifiedUser, cloud, envelope };
template <>
struct EnumNames<MailProviderIconKind> {
    static constexpr std::array<std::string_view, 3> names{"verifiedUser", "cloud", "envelope"};
};

struct MailProviderAsset {
    QString label;
    MailProviderIconKind icon = MailProviderIconKind::envelope;
};

struct MailProviderAssets {
    // Unknown ids (such as "imap" of accounts set up by hand) get the "other" label and the envelope.
    static MailProviderAsset forProvider(const QString &providerId);
};

} // namespace corvane
