#pragma once

#include "core/errors.h"
#include "identity/corvane_session_store.h"

#include <utility>

namespace corvane::testing {

// The session token held in memory, for tests of the client and the identity holder that need no
// keyring; each step can be made to fail as a credential store would.
class MemorySessionStore final : public CorvaneSessionStore {
public:
    std::optional<QString> token;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    int writes = 0;

    QCoro::Task<std::optional<QString>> read() override
    {
        if (failReads)
            throw StateError(QStringLiteral("store unavailable"));
        co_return std::as_const(token);
    }
    QCoro::Task<void> write(QString value) override
    {
        if (failWrites)
            throw StateError(QStringLiteral("store unavailable"));
        ++writes;
        token = value;
        co_return;
    }
    QCoro::Task<void> remove() override
    {
        if (failRemoves)
            throw StateError(QStringLiteral("store unavailable"));
        token.reset();
        co_return;
    }
};

} // namespace corvane::testing
