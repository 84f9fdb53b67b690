#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// `count` bytes from the operating system's cryptographically secure source.
QByteArray secureRandomBytes(int count);

// 32 lower-case hexadecimal digits from 16 secure random bytes.
QString secureRandomHex128();

} // namespace corvane
