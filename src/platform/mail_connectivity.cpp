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
    bool online() const override
    {
        const_cast<SystemMailConnectivity *>(this)->load();
        return !information_ || reachable(information_->reachability());
    }

private:
    // The backend is loaded on the first question, not when the monitor is made: loading it
    // takes a while, and it reports changes only from then on.
    void load()
    {
        if (loaded_)
            return;
        loaded_ = true;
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

    bool loaded_ = false;
    QNetworkInformation *information_ = nullptr;
};

} // namespace

std::unique_ptr<MailConnectivity> systemMailConnectivity()
{
    return std::make_unique<SystemMailConnectivity>();
}

} // namespace corvane
