#pragma once

#include <QString>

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

} // namespace corvane::testing
