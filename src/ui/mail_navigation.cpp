/*
 * Works out what the mail shell shows: how many panes fit, how wide each one is and which messages
 * the list holds. The window size and the layout mode give a pane count, and the arrangement
 * splits a width according to such a count. The message filter turns the primary view into a
 * category and tests each message against account, category and quick view. Nothing here keeps
 * state, so the results depend on the arguments alone.
 */
#include "ui/mail_navigation.h"

#include <algorithm>

namespace corvane {

namespace {

std::optional<MailCategory> categoryOf(MailPrimaryView view)
{
    switch (view) {
    case MailPrimaryView::primary:
        return MailCategory::primary;
    case MailPrimaryView::transactions:
        return MailCategory::transactions;
    case MailPrimaryView::social:
        return MailCategory::social;
    case MailPrimaryView::promotions:
        return MailCategory::promotions;
    case MailPrimaryView::archive:
        break;
    }
    // Reached for `archive`, which has no category of its own; callers read the empty result as
    // "list nothing".
    return std::nullopt;
}

bool passes(const MailViewMessage &message, MailQuickView quick)
{
    switch (quick) {
    case MailQuickView::all:
        return true;
    case MailQuickView::unread:
        return !message.isRead;
    case MailQuickView::starred:
        return message.isStarred;
    case MailQuickView::attachments:
        return message.hasAttachments;
    }
    return true;
}

} // namespace

MailPaneLayout MailBreakpoints::layoutFor(QSizeF size, const QString &layoutMode)
{
    MailPaneLayout layout = MailPaneLayout::single;
    // Width and height must both reach their bounds: 1000 x 500 is too low for three panes and
    // gets two, and 1000 x 300 gets one.
    if (size.width() >= 960 && size.height() >= 560)
        layout = MailPaneLayout::triple;
    else if (size.width() >= 600 && size.height() >= 320)
        layout = MailPaneLayout::double_;
    // Only takes a pane away: a window that fits one or two panes keeps its layout in this mode.
    if (layout == MailPaneLayout::triple && layoutMode == QStringLiteral("reading"))
        layout = MailPaneLayout::double_;
    return layout;
}

QList<MailViewMessage> visibleMessages(const QList<MailViewMessage> &messages,
                                       const std::optional<QString> &accountId, MailPrimaryView primary,
                                       MailQuickView quick)
{
    QList<MailViewMessage> visible;
    const std::optional<MailCategory> category = categoryOf(primary);
    // Must return here, before the loop reads the category; an empty optional does not mean "every
    // category".
    if (!category)
        return visible;
    for (const MailViewMessage &message : messages) {
        if (accountId && message.accountId != *accountId)
            continue;
        if (message.category != *category || !passes(message, quick))
            continue;
        visible.append(message);
    }
    return visible;
}

MailPaneArrangement MailPaneArrangement::arrange(MailPaneLayout layout, double width, double storedSidebarWidth,
                                                 double storedListWidth, bool sidebarVisible, bool listVisible)
{
    MailPaneArrangement arrangement;
    switch (layout) {
    case MailPaneLayout::single:
        arrangement.listWidth = width;
        arrangement.largestListWidth = width;
        return arrangement;
    case MailPaneLayout::double_:
        // The list takes 43% of the width, within 300 and 420: at 600 the share of 258 is raised
        // to 300, at 900 it is 387, at 1000 the share of 430 is cut to 420.
        arrangement.listWidth = std::clamp(0.43 * width, kMinList, kMinDetail);
        arrangement.largestListWidth = arrangement.listWidth;
        arrangement.detailWidth = width - arrangement.listWidth;
        return arrangement;
    case MailPaneLayout::triple:
        break;
    }
    arrangement.sidebarShown = sidebarVisible;
    arrangement.listShown = listVisible;
    double used = 0;
    if (sidebarVisible) {
        // 736 is the narrowest list (300), the narrowest detail (420) and two handles (16). At a
        // width of 960 the sidebar may take 224, so a stored 260 is shown as 224; from 996 on it
        // gets its full 260.
        const double widest = std::clamp(width - 736, kMinSidebar, kMaxSidebar);
        arrangement.sidebarWidth = std::clamp(storedSidebarWidth, kMinSidebar, widest);
        used = arrangement.sidebarWidth + kHandleWidth;
    }
    // The three-pane breakpoints keep this at least the narrowest list; the guard only matters
    // for widths no layout gives.
    arrangement.largestListWidth = std::max(kMinList, width - used - kMinDetail - kHandleWidth);
    if (listVisible) {
        // std::clamp needs a lower bound no greater than the upper one, which the std::max above
        // ensures. At 960 with a sidebar of 224 both bounds are 300.
        arrangement.listWidth = std::clamp(storedListWidth, kMinList, arrangement.largestListWidth);
        used += arrangement.listWidth + kHandleWidth;
    }
    // The detail pane takes what is left; a hidden pane has added neither its width nor its handle
    // to `used`.
    arrangement.detailWidth = width - used;
    return arrangement;
}

} // namespace corvane
