#pragma once

#include "core/mail_models.h"

namespace corvane {

// Screen-ready records: made only by the local mail repository, rebuilt rather than edited.

struct MailViewMessage {
    QString id;
    QString accountId;
    QString senderLabel;
    QString sender;
    QString subject;
    QString preview;
    QString body;
    QString timeLabel;
    QDateTime receivedAt;
    MailCategory category = MailCategory::primary;
    bool isRead = false;
    bool isStarred = false;
    bool hasAttachments = false;
    bool bodyPending = false;
    bool senderUnknown = false;
    friend bool operator==(const MailViewMessage &, const MailViewMessage &) = default;
};

struct MailViewAccount {
    QString id;
    QString displayName;
    QString address;
    QString providerId;
    QString status;
    QString mappingId;
    int sortOrder = 0;
    QString color;
    std::optional<qint64> unreadCount;
    friend bool operator==(const MailViewAccount &, const MailViewAccount &) = default;
};

// Local-time labels of receipt times, e.g. "2026-01-31 08:15". The local zone is read once, when
// the labels are made: a list labels its whole window with one, where a conversion per row
// would have the C library look at the zone file again for every row.
class MailTimeLabels {
public:
    MailTimeLabels();
    QString label(const QDateTime &receivedAt) const;
};

// The local-time label of one receipt time.
QString mailTimeLabel(const QDateTime &receivedAt);

} // namespace corvane
