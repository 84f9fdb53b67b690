// One running program per profile: the first start holds a lock in the data root and listens
// for later starts, which ask it to bring its window to the front and then end.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace corvane::host {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `root` is the profile's data root; it is made when missing.
    explicit SingleInstance(const QString &root, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this is the profile's only start, which from now on answers later ones. False
    // when another start holds the profile; it has then been asked to show its window, as far
    // as it could be reached.
    bool claim();

Q_SIGNALS:
    // A later start of the same profile asked for the window.
    void windowRequested();

private:
    void answer();

    QString root_;
    QLockFile lock_;
    QLocalServer server_;
};

} // namespace corvane::host
