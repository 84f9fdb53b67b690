/*
 * Sets up process-wide Windows state (console, COM, error mode, taskbar identity) and splits the
 * command line into UTF-8 arguments. The setup functions do not depend on one another, except that
 * each successful enterComApartment needs one leaveComApartment on the same thread.
 */
#include "windows_process.h"

#include "windows_text.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace corvane::host {

namespace {
constexpr std::size_t kArgumentCharacterLimit = 32767;

void reopenStream(FILE *stream, int descriptor)
{
    FILE *reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}
} // namespace

void attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent())
        return;
    if (!AllocConsole())
        return;
    reopenStream(stdout, 1);
    reopenStream(stderr, 2);
    std::ios::sync_with_stdio();
}

bool enterComApartment()
{
    // COM already initialised in this mode on the thread (S_FALSE) is a success too and needs its
    // own leave; a thread in the other mode gives false and must not leave.
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void leaveComApartment()
{
    CoUninitialize();
}

void refuseErrorReporting()
{
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
}

void setAppUserModelId()
{
    SetCurrentProcessExplicitAppUserModelID(L"net.corvane.mail");
}

std::vector<std::string> argumentsFromCommandLine(const wchar_t *commandLine)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **words = CommandLineToArgvW(commandLine, &count);
    if (!words)
        return arguments;
    for (int i = 1; i < count; ++i) {
        std::wstring_view word(words[i]);
        // The limit counts UTF-16 units: a cut through a surrogate pair makes the conversion fail,
        // and the argument becomes empty.
        if (word.size() > kArgumentCharacterLimit)
            word = word.substr(0, kArgumentCharacterLimit);
        arguments.push_back(utf16ToUtf8(word).value_or(std::string()));
    }
    LocalFree(words);
    return arguments;
}

std::vector<std::string> processArguments()
{
    return argumentsFromCommandLine(GetCommandLineW());
}

} // namespace corvane::host
