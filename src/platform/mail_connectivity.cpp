#include "platform/mail_connectivity.h"

#include <QNetworkInformation>

namespace corvane {
namespace {

bool reachable(QNetworkInformation::Reachability reachability)
{
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

class SystemMailConnectivity final : public MailConnectivity {
public:
    SystemMailConnectivity()
    {
        if (!QNetworkInformation::loadDefaultBackend())
            return;
        information_ = QNetworkInformation::instance();
        if (!information_ || !information_->supports(QNetworkInformation::Feature::Reachability)) {
            information_ = nullptr;
            return;
        }
        connect(information_, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) { Q_EMIT onlineChanged(reachable(reachability)); });
    }

    bool online() const override { return !information_ || reachable(information_->reachability()); }

private:
    QNetworkInformation *information_ = nullptr;
};

} // namespace

std::unique_ptr<MailConnectivity> systemMailConnectivity()
{
    return std::make_unique<SystemMailConnectivity>();
}

} // namespace corvane
