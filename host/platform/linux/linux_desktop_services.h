#pragma once

#include "../desktop_services.h"

namespace corvane::host {

// The storage root under the XDG data home; "system" is the desktop's default browser and
// "zhulan" the browser that installs the desktop entry "corvane-browser.desktop".
class LinuxDesktopServices final : public DesktopServices {
public:
    StorageRoot storageRoot() override;
    bool openUrl(const std::string &url, Browser browser) override;
};

} // namespace corvane::host
