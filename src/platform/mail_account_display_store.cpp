#include "platform/mail_account_display_store.h"

namespace corvane {

MailAccountDisplayStore::MailAccountDisplayStore(StoreOpener openStore) : openStore_(std::move(openStore)) {}

std::shared_ptr<KeyValueStore> MailAccountDisplayStore::preferences()
{
    if (!store_)
        store_ = openStore_();
    return store_;
}

QCoro::Task<MailAccountDisplay> MailAccountDisplayStore::load()
{
    co_return MailAccountDisplay{};
}

QCoro::Task<void> MailAccountDisplayStore::save(QList<MailAccountDisplayHint>, QMap<QString, QString>)
{
    co_return;
}

} // namespace corvane
