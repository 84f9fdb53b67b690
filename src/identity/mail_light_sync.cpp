#include "identity/mail_light_sync.h"

#include "core/errors.h"

namespace corvane {

MailAccountDisplayHint MailAccountDisplayHint::parse(const Json &)
{
    throw FormatError(QStringLiteral("Account display hint invalid"));
}

Json MailAccountDisplayHint::toJson() const
{
    return Json::object();
}

MailLightSyncDocument::MailLightSyncDocument() : preferences_(Json::object()) {}

MailLightSyncDocument::MailLightSyncDocument(Json preferences, QList<MailAccountDisplayHint> accounts)
    : preferences_(std::move(preferences)), accounts_(std::move(accounts))
{
}

MailLightSyncDocument MailLightSyncDocument::parse(const Json &)
{
    throw FormatError(QStringLiteral("Invalid Zoviv Irir document"));
}

Json MailLightSyncDocument::toJson() const
{
    return Json::object();
}

MailLightSyncDelta::MailLightSyncDelta(qint64 revision, Json changes) : revision_(revision), changes_(std::move(changes))
{
}

Json MailLightSyncDelta::toJson() const
{
    return Json::object();
}

MailLightSyncSnapshot MailLightSyncSnapshot::parse(const Json &)
{
    throw FormatError(QStringLiteral("Invalid sync response"));
}

Json MailLightSyncSnapshot::toJson() const
{
    return Json::object();
}

} // namespace corvane
