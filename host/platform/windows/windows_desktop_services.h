#pragma once

#include "../desktop_services.h"

#include <windows.h>

namespace corvane::host {

// LocalAppData for the storage root; the shell's "open" verb for addresses, with the URL class
// "CORVANE.BrowserURL" for the 逐岚 browser.
class WindowsDesktopServices final : public DesktopServices {
public:
    explicit WindowsDesktopServices(HWND owner) : owner_(owner) {}

    StorageRoot storageRoot() override;
    bool openUrl(const std::string &url, Browser browser) override;

private:
    HWND owner_;
};

} // namespace corvane::host
