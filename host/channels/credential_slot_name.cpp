/*
 * Decides by exact text whether a string names a credential slot: one fixed name, or a prefix, a
 * UUID and one of two suffixes.
 */
#include "credential_slot_name.h"

namespace corvane::host {

namespace {
bool isUuidText(QStringView text)
{
    if (text.size() != 36)
        return false;
    // Hyphens must stand at 8, 13, 18 and 23, giving groups of 8-4-4-4-12; hex digits may be of
    // either case.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}
} // namespace

bool isCredentialSlotName(const QString &slot)
{
    if (slot == QLatin1String("mail.corvane.identity_session.v1"))
        return true;
    const QLatin1String prefix("mail.account.");
    if (!slot.startsWith(prefix))
        return false;
    const QStringView rest = QStringView(slot).mid(prefix.size());
    // A shorter rest yields fewer than 36 characters and fails here.
    if (!isUuidText(rest.left(36)))
        return false;
    const QStringView suffix = rest.mid(36);
    return suffix == QLatin1String(".database_key.v1") || suffix == QLatin1String(".provider_authorization.v1");
}

} // namespace corvane::host
