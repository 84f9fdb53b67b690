/*
 * Draws bytes one at a time from Qt's system generator and writes 16 of them as hex text.
 */
#include "core/secure_random.h"

#include <QRandomGenerator>

namespace corvane {

QByteArray secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    auto *generator = QRandomGenerator::system();
    // bounded(256) excludes its bound, so each draw is 0 to 255.
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(generator->bounded(256));
    return bytes;
}

QString secureRandomHex128()
{
    return QString::fromLatin1(secureRandomBytes(16).toHex());
}

} // namespace corvane
