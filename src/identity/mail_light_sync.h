#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

namespace corvane {

// The display name a hint carries for an account shown by its address, which must not travel.
// A device shows the address again in its place.
inline constexpr char16_t kPlaceholderDisplayName[] = u"邮箱";

// How one mail account is shown on every device of a cloud user, without anything that
// identifies the mailbox fully. Parsing checks every field; a refusal is a FormatError.
struct MailAccountDisplayHint {
    QString localMappingId;
    QString providerType;
    QString maskedEmail;
    QString displayName;
    int sortOrder = 0;
    QString visualColor;

    // Exactly the six keys, each value within its rule.
    static MailAccountDisplayHint parse(const Json &object);
    // The six keys in their fixed order.
    Json toJson() const;

    friend bool operator==(const MailAccountDisplayHint &, const MailAccountDisplayHint &) = default;
};

// Whether two mapping ids name one account: ids that differ only in letter case do, for the
// document parser and the repository alike, so every match of a hint or a change uses this.
inline bool sameMappingId(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The synchronised settings of one cloud account: a few display preferences and one hint per
// mail account. An empty document is valid.
class MailLightSyncDocument {
public:
    MailLightSyncDocument();

    // Refuses with a FormatError whose message names the first problem found.
    static MailLightSyncDocument parse(const Json &object);

    // The preferences object, keys and values in the order they were given.
    const Json &preferences() const { return preferences_; }
    // The hints in the order they were given; no two share a mapping id, ignoring case.
    const QList<MailAccountDisplayHint> &accounts() const { return accounts_; }

    // {"preferences": ..., "accounts": [...]}
    Json toJson() const;

    friend bool operator==(const MailLightSyncDocument &, const MailLightSyncDocument &) = default;

private:
    MailLightSyncDocument(Json preferences, QList<MailAccountDisplayHint> accounts);

    Json preferences_;
    QList<MailAccountDisplayHint> accounts_;
};

// Changes of single fields of a document, based on a revision. Paths are "preferences/<key>",
// "accounts/<mapping id>" (a whole hint, or null to remove it) and
// "accounts/<mapping id>/<display_name|sort_order|visual_color>"; each change is
// {"value": ..., "updated_at": milliseconds}.
class MailLightSyncDelta {
public:
    // Checks every change; a refusal is a FormatError and nothing is built.
    MailLightSyncDelta(qint64 revision, Json changes);

    qint64 revision() const { return revision_; }
    // The changes object, in the order given.
    const Json &changes() const { return changes_; }

    // {"revision": ..., "changed_fields": ...}
    Json toJson() const;

    friend bool operator==(const MailLightSyncDelta &, const MailLightSyncDelta &) = default;

private:
    qint64 revision_;
    Json changes_;
};

// The service's answer for a document. Keys of the input other than the five are ignored.
struct MailLightSyncSnapshot {
    qint64 revision = 0;
    MailLightSyncDocument document;
    qint64 updatedAt = 0;
    qint64 deletedAt = 0;
    // Field path to milliseconds, in the order given; kept, not otherwise used.
    Json fieldTimes = Json::object();

    static MailLightSyncSnapshot parse(const Json &object);
    // "revision", "document", "updated_at", "deleted_at", "field_times", in that order.
    Json toJson() const;

    friend bool operator==(const MailLightSyncSnapshot &, const MailLightSyncSnapshot &) = default;
};

} // namespace corvane
