#pragma once

#include "identity/mail_light_sync.h"
#include "platform/key_value_store.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace corvane {

// The account display hints and the bindings of local accounts to mapping ids, as stored.
struct MailAccountDisplay {
    // Local account id to mapping id.
    QMap<QString, QString> bindings;
    // In stored order; no two share a mapping id, ignoring case.
    QList<MailAccountDisplayHint> hints;

    friend bool operator==(const MailAccountDisplay &, const MailAccountDisplay &) = default;
};

// Keeps the hints and bindings under one preferences key, validated both ways.
class MailAccountDisplayStore {
public:
    using StoreOpener = std::function<std::shared_ptr<KeyValueStore>()>;

    // The preferences store is opened on first use; by default the app's file store.
    explicit MailAccountDisplayStore(StoreOpener openStore = &FileKeyValueStore::openAppStore);

    // The stored hints and bindings, both empty when nothing is stored. A stored entry that is
    // too large, malformed or breaks a hint rule fails with a FormatError.
    QCoro::Task<MailAccountDisplay> load();
    // Validates, then writes; at most 20 hints. A refusal writes nothing.
    QCoro::Task<void> save(QList<MailAccountDisplayHint> hints, QMap<QString, QString> bindings);

private:
    std::shared_ptr<KeyValueStore> preferences();

    StoreOpener openStore_;
    std::shared_ptr<KeyValueStore> store_;
};

} // namespace corvane
