// Checks the host's Windows services against the real Win32 interfaces (run under Wine by the
// test script). Plain C++: prints each failed check and exits with 1 when any failed.
#include "platform/credential_vault.h"
#include "platform/windows/windows_appearance.h"
#include "platform/windows/windows_credential_vault.h"
#include "platform/windows/windows_desktop_services.h"
#include "platform/windows/windows_process.h"
#include "platform/windows/windows_text.h"
#include "platform/windows/windows_title_bar.h"

#include <windows.h>
#include <wincred.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace corvane::host;

namespace {

// Total of failed checks across the whole run. A failure is counted and the run goes on, so code
// after a check can't assume that the check passed; main turns the total into the exit code.
int failures = 0;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// Copies by explicit length, so a zero byte inside a secret would not cut the comparison short.
std::string text(const SecretBytes &bytes)
{
    return std::string(bytes.bytes().data(), bytes.size());
}

// Takes one credential through absent, written, replaced and deleted. The first remove clears
// whatever an earlier interrupted run left behind, which the "not found" check relies on.
void credentialRoundTrip()
{
    WindowsCredentialVault vault;
    const std::string target = credentialTarget("mail.account.0f8fad5b-d9cb-469f-a165-70867728950e.database_key.v1");
    check(vault.remove(target), "delete of an absent credential succeeds");
    check(vault.read(target).status == StoredCredential::Status::notFound, "absent credential reads as not found");

    // Two three-byte UTF-8 characters followed by " first", 12 bytes in all, so byte length and
    // character count differ.
    const std::string first = "\xE7\xAC\xAC\xE4\xB8\x80 first";
    check(vault.write(target, first), "write");
    StoredCredential read = vault.read(target);
    check(read.status == StoredCredential::Status::found && read.persistedOnDevice, "written credential is persisted");
    check(text(read.secret) == first, "read returns the written bytes");
    check(isUsableCredential(read), "written credential is usable");

    // Fills a secret up to the size limit and overwrites the 12-byte one. Full equality shows that
    // the replacement was neither cut off nor mixed with the old value.
    const std::string replaced(kMaxSecretBytes, 'r');
    check(vault.write(target, replaced), "replace with 2560 bytes");
    check(text(vault.read(target).secret) == replaced, "read returns the replacement");

    // Reads the same record through Win32 directly, because persistence type and user name are not
    // visible through the vault's result. The pointer stays null if the read fails, which skips
    // the field checks; on success the buffer belongs to the caller and needs CredFree.
    PCREDENTIALW raw = nullptr;
    const std::wstring wideTarget = *utf8ToUtf16(target);
    check(CredReadW(wideTarget.c_str(), CRED_TYPE_GENERIC, 0, &raw), "the credential is a generic one");
    if (raw) {
        check(raw->Persist == CRED_PERSIST_LOCAL_MACHINE, "persisted on the local machine");
        check(raw->UserName && std::wstring(raw->UserName) == L"CORVANE MAIL", "user name");
        CredFree(raw);
    }

    check(vault.remove(target), "delete");
    check(vault.read(target).status == StoredCredential::Status::notFound, "deleted credential reads as not found");
}

// Stores a record without going through the vault, so a test can choose its persistence and bytes
// freely. The casts only satisfy the structure's non-const pointers, since CredWriteW reads the
// buffers without changing them. The blob size is in bytes and includes no terminator.
void writeRaw(const std::wstring &target, DWORD persist, const std::string &secret)
{
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t *>(target.c_str());
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char *>(secret.data()));
    credential.Persist = persist;
    check(CredWriteW(&credential, 0), "raw write");
}

// Puts records under a target the vault reads and expects each to be found unusable for one reason
// at a time.
void foreignCredentialsAreInvalid()
{
    WindowsCredentialVault vault;
    const std::string target = credentialTarget("mail.corvane.identity_session.v1");
    const std::wstring wideTarget = *utf8ToUtf16(target);

    writeRaw(wideTarget, CRED_PERSIST_SESSION, "session only");
    StoredCredential session = vault.read(target);
    check(session.status == StoredCredential::Status::found && !session.persistedOnDevice,
          "a session credential is found but not persisted");
    check(!isUsableCredential(session), "a session credential is not usable");

    // Replaces the session record, as target and type are the same. Persistence is now the
    // accepted kind, which leaves the byte 0xFF, never valid in UTF-8, as the reason for refusal.
    writeRaw(wideTarget, CRED_PERSIST_LOCAL_MACHINE, "bad \xFF utf-8");
    check(!isUsableCredential(vault.read(target)), "a credential that is not UTF-8 is not usable");
    check(vault.remove(target), "clean up");
}

void storageRoot()
{
    WindowsDesktopServices desktop(nullptr);
    const StorageRoot root = desktop.storageRoot();
    check(root.status == StorageRoot::Status::ok, "LocalAppData is known");
    const std::string suffix = "\\AppData\\Local\\CORVANE\\Mail\\mail-v1";
    // The size test comes first because the subtraction is unsigned and would wrap for a path
    // shorter than the suffix. It also demands something in front of the suffix, namely the
    // profile folder.
    check(root.utf8Path.size() > suffix.size() &&
              root.utf8Path.compare(root.utf8Path.size() - suffix.size(), suffix.size(), suffix) == 0,
          "storage root is LocalAppData\\CORVANE\\Mail\\mail-v1");
    check(GetFileAttributesA(root.utf8Path.c_str()) == INVALID_FILE_ATTRIBUTES, "the storage root is not created");
}

// Null deletes the value; other text is parsed as a decimal number, so L"0" is stored as DWORD 0.
// The result of the delete is ignored because the value may already be absent.
void setTheme(const wchar_t *value)
{
    const wchar_t *key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    if (!value) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
        return;
    }
    const DWORD data = std::wcstoul(value, nullptr, 10);
    check(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &data, sizeof(data)) ==
              ERROR_SUCCESS,
          "set the theme value");
}

// The registry value says "light" and the title bar wants "dark", so the answer is inverted: 0
// reads as light = false and gives dark = true. An absent value stays empty through both calls
// instead of turning into a default.
void titleBarTheme()
{
    setTheme(nullptr);
    check(!appsUseLightTheme().has_value(), "a missing theme value reads as nothing");
    check(!darkTitleBarFor(appsUseLightTheme()).has_value(), "a missing theme value changes nothing");
    setTheme(L"0");
    check(darkTitleBarFor(appsUseLightTheme()) == std::optional<bool>(true), "dark app mode gives a dark title bar");
    setTheme(L"1");
    check(darkTitleBarFor(appsUseLightTheme()) == std::optional<bool>(false), "light app mode gives a light title bar");
    setTheme(nullptr);
}

// For this action the pointer parameter carries the BOOL itself, not its address, hence the
// widening through INT_PTR. Flags of 0 neither save the setting to the user profile nor broadcast
// the change.
void setClientAreaAnimation(BOOL on, UINT flags)
{
    check(SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<void *>(static_cast<INT_PTR>(on)), flags),
          "set the client-area animations");
}

// Unlike the title bar, which keeps "unknown" apart, the app mode treats a missing value as light.
void appearance()
{
    setTheme(nullptr);
    check(!appsUseDarkMode(), "a missing app mode is light");
    setTheme(L"0");
    check(appsUseDarkMode(), "app mode 0 is dark");
    setTheme(L"1");
    check(!appsUseDarkMode(), "app mode 1 is light");
    setTheme(nullptr);

    // Kept so the last line can put the setting back; TRUE is the fallback if the read fails.
    BOOL original = TRUE;
    check(SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &original, 0), "read the client-area animations");
    setClientAreaAnimation(FALSE, 0);
    check(clientAreaAnimationsOff(), "animations switched off are read as off");
    setClientAreaAnimation(TRUE, 0);
    check(!clientAreaAnimationsOff(), "animations switched on are read as on");

    const wchar_t *colourSet = L"ImmersiveColorSet";
    const wchar_t *otherArea = L"intl";
    // WM_SETTINGCHANGE names its subject either in wParam, as a system parameter, or in lParam, as
    // an area string. The rows cover both accepted forms and then alter one part each, such as the
    // right area under a different message.
    const struct {
        const char *name;
        UINT message;
        WPARAM wParam;
        const wchar_t *area;
        bool change;
    } messages[] = {
        {"the app colour mode", WM_SETTINGCHANGE, 0, colourSet, true},
        {"the animations setting", WM_SETTINGCHANGE, SPI_SETCLIENTAREAANIMATION, nullptr, true},
        {"another area", WM_SETTINGCHANGE, 0, otherArea, false},
        {"another system parameter", WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, nullptr, false},
        {"no area", WM_SETTINGCHANGE, 0, nullptr, false},
        {"another message", WM_DWMCOLORIZATIONCOLORCHANGED, 0, colourSet, false},
    };
    for (const auto &m : messages)
        check(isAppearanceChange(m.message, m.wParam, reinterpret_cast<LPARAM>(m.area)) == m.change, m.name);

    setClientAreaAnimation(original, 0);
}

void commandLine()
{
    // Four words go in and three come out. The last one ends in a high surrogate with no partner,
    // which has no UTF-8 form.
    const auto arguments = argumentsFromCommandLine(L"corvane_mail.exe \"\x90AE\x4EF6 one\" plain \"bad\xD800\"");
    check(arguments.size() == 3, "the program is dropped");
    // A failed count does not stop the run, so indexing needs its own guard.
    if (arguments.size() == 3) {
        check(arguments[0] == "\xE9\x82\xAE\xE4\xBB\xB6 one", "arguments reach the app as UTF-8");
        check(arguments[1] == "plain", "plain argument");
        // The argument is emptied as a whole but keeps its place, so the positions of the others
        // don't shift.
        check(arguments[2].empty(), "an argument with a lone surrogate becomes empty");
    }
    const std::wstring longWord(40000, L'a');
    // The joined string is a temporary that lives until the end of this statement, long enough for
    // the call. Its 40000 letters come back as 32767, and as they are ASCII, bytes equal
    // characters.
    const auto longArguments = argumentsFromCommandLine((L"p " + longWord).c_str());
    check(longArguments.size() == 1 && longArguments[0].size() == 32767, "at most 32767 characters are read");
}

// Looks up one string in the US English, Unicode block of the version record. The value found
// points into info, so it is copied out; a missing entry gives an empty string, which fails the
// caller's comparison.
std::wstring versionValue(const std::vector<char> &info, const wchar_t *name)
{
    void *value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || !value)
        return {};
    return std::wstring(static_cast<const wchar_t *>(value));
}

// Inspects the running executable itself, so this driver has to be linked with the version, icon
// and manifest resources it checks.
void programResources()
{
    wchar_t file[MAX_PATH];
    GetModuleFileNameW(nullptr, file, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeW(file, nullptr);
    std::vector<char> info(size);
    check(size > 0 && GetFileVersionInfoW(file, 0, size, info.data()), "version record present");
    check(versionValue(info, L"ProductName") == L"\x680E\x5DDD\x90AE\x7BB1", "ProductName");
    check(versionValue(info, L"FileDescription") == L"\x680E\x5DDD\x90AE\x7BB1", "FileDescription");
    check(versionValue(info, L"FileVersion") == L"1.3.0+3", "FileVersion");
    check(versionValue(info, L"ProductVersion") == L"1.3.0+3", "ProductVersion");
    check(versionValue(info, L"InternalName") == L"corvane_mail", "InternalName");
    check(versionValue(info, L"OriginalFilename") == L"corvane_mail.exe", "OriginalFilename");

    HRSRC group = FindResourceW(nullptr, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    check(group != nullptr, "icon group 101");
    if (group) {
        // An icon group starts with three WORDs: reserved, type and image count, so index 2 is the
        // count.
        const auto *directory = static_cast<const WORD *>(LockResource(LoadResource(nullptr, group)));
        check(directory && directory[2] == 7, "icon group 101 holds seven images");
    }

    HRSRC manifest = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    check(manifest != nullptr, "manifest");
    if (manifest) {
        const auto *bytes = static_cast<const char *>(LockResource(LoadResource(nullptr, manifest)));
        // Resource data carries no terminator, so the length has to come from SizeofResource.
        const std::string xml(bytes, SizeofResource(nullptr, manifest));
        check(xml.find("asInvoker") != std::string::npos, "manifest asks for asInvoker");
        check(xml.find("PerMonitorV2") != std::string::npos, "manifest declares PerMonitorV2");
        check(xml.find("8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a") != std::string::npos, "manifest lists Windows 10");
    }
}

} // namespace

// Changes the error mode of the whole process and doesn't put it back, which is why it runs after
// the other groups. Just the one flag is tested; other bits may be set or not.
void errorReporting()
{
    refuseErrorReporting();
    check((GetErrorMode() & SEM_NOGPFAULTERRORBOX) != 0, "a crash is not handed to Windows Error Reporting");
}

// The groups run one after another because they share user-wide state: titleBarTheme and
// appearance both rewrite the same theme value, and each deletes it when done.
int main()
{
    credentialRoundTrip();
    foreignCredentialsAreInvalid();
    storageRoot();
    titleBarTheme();
    appearance();
    commandLine();
    programResources();
    errorReporting();
    if (failures == 0)
        std::printf("windows services: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
