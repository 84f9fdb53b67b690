#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// Overwrites the text's storage with zeros. A copy that still shares the storage keeps its
// contents (the wipe detaches first), so call this on the last holder.
void secureWipe(QByteArray &bytes);
void secureWipe(QString &text);

} // namespace corvane
