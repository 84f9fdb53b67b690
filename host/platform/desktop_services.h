#pragma once

#include <string>

namespace corvane::host {

enum class Browser { system, zhulan };

struct StorageRoot {
    enum class Status { ok, folderUnavailable, pathUnavailable };

    Status status = Status::folderUnavailable;
    std::string utf8Path;
};

// What the host asks of the desktop besides secrets. Plain C++ for the same reason as the vault.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // The per-user data folder plus CORVANE/Mail/mail-v1; never created here.
    virtual StorageRoot storageRoot() = 0;
    // Hands an https address to the chosen browser; false when that browser cannot take it.
    virtual bool openUrl(const std::string &url, Browser browser) = 0;
};

} // namespace corvane::host
