#pragma once

#include "core/clock.h"
#include "platform/key_value_store.h"

#include <QHash>
#include <QStringList>

#include <chrono>
#include <memory>

namespace corvane::testing {

// A preferences store that, like a platform store, answers each call only after a turn of the
// event loop, so that callers started together really interleave. It keeps the calls in order
// in `calls` ("read key", "write key"), and fails as many of the next writes of a key as
// `failingWrites` holds for it.
class SteppedKeyValueStore final : public KeyValueStore {
public:
    explicit SteppedKeyValueStore(std::shared_ptr<KeyValueStore> inner) : inner_(std::move(inner)) {}

    QStringList calls;
    QHash<QString, int> failingWrites;

    QCoro::Task<std::optional<KeyValue>> read(QString key) override
    {
        auto turn = Clock::system().sleep(std::chrono::milliseconds(0));
        co_await std::move(turn);
        calls.append(QStringLiteral("read ") + key);
        auto reading = inner_->read(key);
        co_return co_await std::move(reading);
    }

    QCoro::Task<void> write(QString key, KeyValue value) override
    {
        auto turn = Clock::system().sleep(std::chrono::milliseconds(0));
        co_await std::move(turn);
        calls.append(QStringLiteral("write ") + key);
        if (failingWrites.value(key) > 0) {
            --failingWrites[key];
            throw KeyValueStoreError(QStringLiteral("Preferences not written"));
        }
        auto writing = inner_->write(key, std::move(value));
        co_await std::move(writing);
    }

    QCoro::Task<void> remove(QString key) override
    {
        auto removing = inner_->remove(std::move(key));
        co_await std::move(removing);
    }

private:
    std::shared_ptr<KeyValueStore> inner_;
};

} // namespace corvane::testing
