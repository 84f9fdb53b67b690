#pragma once

#include <string>
#include <vector>

namespace corvane::host {

// Output goes to the parent's console; a program started by a debugger without one gets a new
// console.
void attachConsole();
bool enterComApartment();
void leaveComApartment();
// A crash of this process is not handed to Windows Error Reporting, so no dump of its memory is
// written or sent; the setting is inherited by the processes it starts.
void refuseErrorReporting();
// Taskbar grouping and notifications under "net.corvane.mail".
void setAppUserModelId();

// The arguments of a command line without the program, as UTF-8. At most 32767 characters of
// an argument are read; one that is not valid UTF-16 becomes empty.
std::vector<std::string> argumentsFromCommandLine(const wchar_t *commandLine);
std::vector<std::string> processArguments();

} // namespace corvane::host
