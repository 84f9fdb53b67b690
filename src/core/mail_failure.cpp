/*
 * Builds the failure's text from its code's name, such as MailFailure(timeout).
 */
#include "core/mail_failure.h"

namespace corvane {

MailFailure::MailFailure(MailFailureCode code)
    : CorvaneError(QStringLiteral("MailFailure(%1)").arg(enumName(code))), code_(code)
{
}

} // namespace corvane
