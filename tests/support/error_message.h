#pragma once

#include "core/mail_failure.h"

#include <QString>

#include <optional>

namespace corvane::testing {

// The message of the `Error` that `call` raises, or "<no error>".
template <typename Error, typename Call>
QString messageOf(Call call)
{
    try {
        call();
    } catch (const Error &error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

// The failure code `call` ends with, or nothing when it succeeds.
template <typename Call>
std::optional<MailFailureCode> failureOf(Call call)
{
    try {
        call();
    } catch (const MailFailure &failure) {
        return failure.code();
    }
    return std::nullopt;
}

} // namespace corvane::testing
