/*
 * Answers the one storage call with the path of the desktop's storage root, or with an error if
 * there is none. Both failure states share one error code and differ in the message alone.
 */
#include "storage_channel.h"

namespace corvane::host {

MethodReply handleStorageCall(DesktopServices &desktop, const QString &method, const QVariant &arguments)
{
    if (method != QLatin1String("prepareMailStorage"))
        return MethodReply::notImplemented();
    // The call must carry the codec's null; even an empty map is refused.
    if (!isCodecNull(arguments))
        return MethodReply::error(QStringLiteral("invalid_arguments"), QStringLiteral("Mail storage takes no arguments"));
    const StorageRoot root = desktop.storageRoot();
    switch (root.status) {
    case StorageRoot::Status::folderUnavailable:
        return MethodReply::error(QStringLiteral("storage_unavailable"), QStringLiteral("Local app data unavailable"));
    case StorageRoot::Status::pathUnavailable:
        return MethodReply::error(QStringLiteral("storage_unavailable"), QStringLiteral("Local path unavailable"));
    case StorageRoot::Status::ok:
        break;
    }
    // An empty path is treated as a failure even when the status is ok, so a successful reply
    // always carries a path.
    if (root.utf8Path.empty())
        return MethodReply::error(QStringLiteral("storage_unavailable"), QStringLiteral("Local path unavailable"));
    return MethodReply::success(QString::fromStdString(root.utf8Path));
}

} // namespace corvane::host
