/*
 * Names the mail storage folder under the user's local application data and hands addresses to the
 * Windows shell. Failures come back as a status or false, and the folder is not created here.
 */
#include "windows_desktop_services.h"

#include "windows_text.h"

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

namespace corvane::host {

StorageRoot WindowsDesktopServices::storageRoot()
{
    PWSTR folder = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    if (FAILED(found) || !folder || !*folder) {
        // The shell's buffer has to be freed even when the call failed; freeing null does nothing.
        CoTaskMemFree(folder);
        return {StorageRoot::Status::folderUnavailable, {}};
    }
    std::wstring path(folder);
    CoTaskMemFree(folder);
    path += L"\\CORVANE\\Mail\\mail-v1";
    const auto utf8 = utf16ToUtf8(path);
    if (!utf8 || utf8->empty())
        return {StorageRoot::Status::pathUnavailable, {}};
    return {StorageRoot::Status::ok, *utf8};
}

bool WindowsDesktopServices::openUrl(const std::string &url, Browser browser)
{
    const auto wideUrl = utf8ToUtf16(url);
    if (!wideUrl)
        return false;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.hwnd = owner_;
    info.lpVerb = L"open";
    info.lpFile = wideUrl->c_str();
    info.nShow = SW_SHOWNORMAL;
    if (browser == Browser::zhulan) {
        // With a class named, the shell uses the open command of that class instead of choosing
        // one by the address.
        info.fMask |= SEE_MASK_CLASSNAME;
        info.lpClass = L"CORVANE.BrowserURL";
    }
    return ShellExecuteExW(&info);
}

} // namespace corvane::host
