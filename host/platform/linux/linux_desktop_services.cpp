/*
 * Locates the per-user data folder and hands addresses to a browser on Linux. The default browser
 * is reached through Qt; the other is started from its desktop entry, whose Exec line is read,
 * split into words and given the address. A step that finds nothing passes on an empty result,
 * which makes the call return false.
 */
#include "linux_desktop_services.h"

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace corvane::host {

namespace {

// The Exec line of a desktop entry's main group.
QString desktopEntryExec(const QString &file)
{
    QFile entry(file);
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inMainGroup = false;
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        // Every group header sets the flag afresh, so an Exec line in a later group, such as a
        // desktop action, is not taken.
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    }
    return {};
}

// Program and arguments of an Exec line with the address in place of its field code. The
// address is one argument of its own: no shell ever sees it.
QStringList execCommand(const QString &exec, const QString &url)
{
    // With address A, the line "browser --name %c %U" becomes browser, --name, A.
    QStringList command;
    bool placed = false;
    for (const QString &word : QProcess::splitCommand(exec)) {
        if (word == QLatin1String("%u") || word == QLatin1String("%U") || word == QLatin1String("%f") ||
            word == QLatin1String("%F")) {
            // A second address code is dropped, so the address is passed once.
            if (!placed)
                command << url;
            placed = true;
        } else if (word.size() == 2 && word.startsWith(QLatin1Char('%'))) {
            continue; // other field codes stand for nothing here
        } else {
            command << QString(word).replace(QLatin1String("%%"), QLatin1String("%"));
        }
    }
    // Without an address code the address goes last. An empty command stays empty, or the address
    // itself would become the program to run.
    if (!placed && !command.isEmpty())
        command << url;
    return command;
}

} // namespace

StorageRoot LinuxDesktopServices::storageRoot()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {StorageRoot::Status::folderUnavailable, {}};
    return {StorageRoot::Status::ok, (data + QStringLiteral("/CORVANE/Mail/mail-v1")).toStdString()};
}

bool LinuxDesktopServices::openUrl(const std::string &url, Browser browser)
{
    const QString address = QString::fromStdString(url);
    if (browser == Browser::system)
        return QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));

    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                 QStringLiteral("corvane-browser.desktop"));
    if (entry.isEmpty())
        return false;
    QStringList command = execCommand(desktopEntryExec(entry), address);
    if (command.isEmpty())
        return false;
    const QString program = command.takeFirst();
    // True means that the program started, not that it opened the address.
    return QProcess::startDetached(program, command);
}

} // namespace corvane::host
