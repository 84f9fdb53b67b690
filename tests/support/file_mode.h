// The permission bits of files and folders as the system stores them, for checks such as 0600.
#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace corvane::testing {

// -1 when the path cannot be examined.
inline int fileMode(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// Sets the process's umask for a scope: 022, as on most desktops, lets others read what the
// process makes unless the code narrows it itself.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(before_); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t before_;
};

} // namespace corvane::testing
