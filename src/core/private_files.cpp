#include "core/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <utility>

namespace corvane {

bool makePrivateDirectory(const QString &path)
{
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Made top-down, so that no folder of ours is ever open to others, not even for a moment.
    QStringList missing;
    for (QString at = target; !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at)
            return false;
        at = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (!QDir().mkdir(folder, kOwnerOnlyDirectory) && !QFileInfo(folder).isDir())
            return false;
    }
    return QFileInfo(target).isDir() && QFile::setPermissions(target, kOwnerOnlyDirectory);
}

void restrictToOwner(const QString &file)
{
    if (QFileInfo::exists(file))
        QFile::setPermissions(file, kOwnerOnlyFile);
}

} // namespace corvane
