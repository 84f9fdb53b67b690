#pragma once

#include <QObject>

#include <memory>

namespace corvane {

// Whether the device has a network, and word when that changes. The application state listens
// to it; tests drive it through a fake of their own.
class MailConnectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The current answer; fails when the platform cannot tell.
    virtual bool online() const = 0;

Q_SIGNALS:
    void onlineChanged(bool online);
};

// The platform's connectivity monitor. Online means its reachability is anything but
// disconnected; without a monitor backend the device counts as online and no change is ever
// reported.
std::unique_ptr<MailConnectivity> systemMailConnectivity();

} // namespace corvane
