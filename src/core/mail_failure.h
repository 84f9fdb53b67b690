/*
 * Defines the codes that tell mail failures apart, their names, and the exception that carries one
 * code.
 */
#pragma once

#include "core/enum_names.h"
#include "core/errors.h"

namespace corvane {

enum class MailFailureCode {
    authentication,
    cancelled,
    configuration,
    messageTooLarge,
    network,
    rejected,
    staleMailbox,
    submissionUnknown,
    timeout,
    tls,
    unsupported,
};

template <>
struct EnumNames<MailFailureCode> {
    // enumName() indexes this array by the enumerator's value, so tls, the tenth code, reads index
    // 9. A code added or moved above must get its name at the same position here, and the size
    // must match.
    static constexpr std::array<std::string_view, 11> names{
        "authentication", "cancelled", "configuration", "messageTooLarge", "network", "rejected",
        "staleMailbox", "submissionUnknown", "timeout", "tls", "unsupported"};
};

// The one failure of mail operations. Failures are told apart only by their code.
class MailFailure : public CorvaneError {
public:
    explicit MailFailure(MailFailureCode code);
    MailFailureCode code() const noexcept { return code_; }
    friend bool operator==(const MailFailure &a, const MailFailure &b) { return a.code_ == b.code_; }

private:
    MailFailureCode code_;
};

} // namespace corvane
