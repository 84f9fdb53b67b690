#pragma once

#include "core/enum_names.h"
#include "core/mail_view_records.h"

#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

namespace corvane {

// How many panes the shell shows side by side.
// `double` is spelled with a trailing underscore in C++ only; its name is "double".
enum class MailPaneLayout { single, double_, triple };

template <>
struct EnumNames<MailPaneLayout> {
    static constexpr std::array<std::string_view, 3> names{"single", "double", "triple"};
};

// The category views of the list; `archive` lists no messages.
enum class MailPrimaryView { primary, transactions, social, promotions, archive };

template <>
struct EnumNames<MailPrimaryView> {
    static constexpr std::array<std::string_view, 5> names{"primary", "transactions", "social", "promotions",
                                                           "archive"};
};

enum class MailQuickView { all, unread, starred, attachments };

template <>
struct EnumNames<MailQuickView> {
    static constexpr std::array<std::string_view, 4> names{"all", "unread", "starred", "attachments"};
};

struct MailBreakpoints {
    // The layout for the space given to the shell. Every bound includes equality. The "reading"
    // layout mode never shows three panes.
    static MailPaneLayout layoutFor(QSizeF size, const QString &layoutMode);
};

// The messages the list shows, in the repository's order: those of the selected account (all
// when none), of the primary view's category, passing the quick view.
QList<MailViewMessage> visibleMessages(const QList<MailViewMessage> &messages,
                                       const std::optional<QString> &accountId, MailPrimaryView primary,
                                       MailQuickView quick);

// Pane widths for one window width. Display clamps never change the stored widths.
struct MailPaneArrangement {
    static constexpr double kHandleWidth = 8;
    static constexpr double kMinSidebar = 192;
    static constexpr double kMaxSidebar = 260;
    static constexpr double kMinList = 300;
    static constexpr double kMinDetail = 420;

    bool sidebarShown = false;
    bool listShown = true;
    double sidebarWidth = 0;
    double listWidth = 0;
    // The widest the list may be dragged in `triple`.
    double largestListWidth = 0;
    double detailWidth = 0;

    static MailPaneArrangement arrange(MailPaneLayout layout, double width, double storedSidebarWidth,
                                       double storedListWidth, bool sidebarVisible, bool listVisible);
};

} // namespace corvane
