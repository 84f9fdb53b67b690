/*
 * Constructs the errors, converting each message to UTF-8 once so that what() can return a pointer
 * into stored bytes.
 */
#include "core/errors.h"

namespace corvane {

CorvaneError::CorvaneError(QString message)
    : message_(std::move(message)), what_(message_.toUtf8())
{
}

ArgumentError::ArgumentError(QString message, QString name, QVariant invalidValue)
    : CorvaneError(std::move(message)), name_(std::move(name)), invalidValue_(std::move(invalidValue))
{
}

} // namespace corvane
