// Folders and files of the app that only the user who runs it may read: mail, keys' neighbours,
// settings.
#pragma once

#include <QFileDevice>
#include <QString>

namespace corvane {

inline constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kOwnerOnlyDirectory =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Makes the folder with every missing parent, each open to its owner only, and narrows the
// folder itself to its owner when it was there already (made by an older version). False when
// the folder is not there afterwards.
bool makePrivateDirectory(const QString &path);

// Narrows an existing file to its owner; an absent file is left absent.
void restrictToOwner(const QString &file);

} // namespace corvane
