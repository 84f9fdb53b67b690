#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <exception>

namespace corvane {

// Every error the app raises derives from this, so callers that must treat "anything that is
// not a MailFailure" alike can catch one type. Messages are fixed English texts and never carry
// a secret.
class CorvaneError : public std::exception {
public:
    explicit CorvaneError(QString message);
    const QString &message() const noexcept { return message_; }
    const char *what() const noexcept override { return what_.constData(); }

private:
    QString message_;
    QByteArray what_;
};

// A call made in a state that does not allow it.
class StateError : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
};

// A value outside its allowed range.
class RangeError : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
};

// Text that does not have the expected format.
class FormatError : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
};

// A stored or received value of the wrong kind.
class TypeError : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
};

// An argument the callee refuses; names the argument and, where it is not secret, its value.
class ArgumentError : public CorvaneError {
public:
    ArgumentError(QString message, QString name = {}, QVariant invalidValue = {});
    const QString &name() const noexcept { return name_; }
    const QVariant &invalidValue() const noexcept { return invalidValue_; }

private:
    QString name_;
    QVariant invalidValue_;
};

} // namespace corvane
