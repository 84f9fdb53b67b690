#pragma once

#include "core/json.h"
#include "core/mail_view_records.h"
#include "identity/mail_light_sync.h"
#include "platform/mail_ui_preferences.h"

#include <QList>

namespace corvane {

// What this device publishes: its display preferences and one hint per account that passes the
// hint rules. `preferences.theme` is expected to name the appearance shown now, not "system".
// A preference that breaks a rule, more than 20 hints or an oversized document is a FormatError.
MailLightSyncDocument mailSettingsSnapshot(const MailUiPreferences &preferences, const QList<MailViewAccount> &accounts);

// `preferences` with every synchronised preference of `synced` (a validated document's
// preferences, possibly overlaid with unsent changes) that is present and not null.
MailUiPreferences mergeSyncedUi(const MailUiPreferences &preferences, const Json &synced);

// A document flattened into paths, in order: "preferences/<key>" → value, then
// "accounts/<mapping id>" → the hint's JSON object.
Json settingsFields(const MailLightSyncDocument &document);

// What the service's document becomes on this device once the unsent changes are laid over it.
struct MailAppliedSettings {
    Json preferences = Json::object();
    QList<MailAccountDisplayHint> hints;
};

// The changes made on this device that the service has not acknowledged yet:
// path → {"value": ..., "updated_at": milliseconds}, in the order they were first queued. Always
// acceptable as the changes of a MailLightSyncDelta.
class MailPendingSettings {
public:
    MailPendingSettings() = default;
    // A queue as stored; anything that is not one is a FormatError.
    static MailPendingSettings fromJson(const Json &changes);

    const Json &changes() const { return changes_; }
    bool isEmpty() const { return changes_.empty(); }
    bool contains(const std::string &path) const { return changes_.contains(path); }

    // Queues what changed from `baseline` to `next`, all stamped `at`. Account hints are compared
    // field by field; what only the baseline has queues nothing.
    void capture(const MailLightSyncDocument &baseline, const MailLightSyncDocument &next, qint64 at);
    // One hint edited by hand, compared with the service's copy of it when there is one.
    void queueHint(const MailLightSyncDocument &service, const MailAccountDisplayHint &hint, qint64 at);
    // The first upload: every field of `baseline`, stamped after the service's deletion time so
    // that a re-upload is never older than the deletion. Only when nothing is pending.
    void seed(const MailLightSyncDocument &baseline, qint64 serviceDeletedAt, qint64 now);
    // Queues the hints of `baseline` that the service lacks, unless the service's copy was
    // deleted or a change of that path is already pending.
    void restoreMissingHints(const MailLightSyncDocument &baseline, const MailLightSyncSnapshot &service, qint64 now);
    // Drops the changes of `sent` that are still pending unchanged; a change replaced while the
    // request was under way stays.
    void acknowledge(const MailPendingSettings &sent);

    // The service's document with the pending changes laid over it. A resulting hint that breaks
    // a rule is a FormatError.
    MailAppliedSettings applyTo(const MailLightSyncDocument &service) const;

    friend bool operator==(const MailPendingSettings &, const MailPendingSettings &) = default;

private:
    void queue(const std::string &path, const Json &value, qint64 at);
    void queueHintFields(const std::string &path, const Json &before, const Json &after, qint64 at);

    Json changes_ = Json::object();
};

} // namespace corvane
