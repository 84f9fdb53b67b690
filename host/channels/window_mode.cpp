/*
 * Puts a window in and out of full screen by reshaping it, without using Qt's own full-screen
 * state. Entering saves the flags, states and geometry and leaving puts them back, so the saved
 * values count only while fullscreen_ is true. The command handler works out the wanted mode and
 * goes through the same switch.
 */
#include "window_mode.h"

#include <QScreen>

namespace corvane::host {

WindowMode::WindowMode(QWindow &window) : window_(&window) {}

bool WindowMode::setFullscreen(bool want)
{
    // Entering twice would save the frameless, screen-sized window over the values to go back to.
    if (want == fullscreen_)
        return true;
    if (!window_)
        return false;
    if (!want) {
        window_->setFlags(savedFlags_);
        window_->setWindowStates(Qt::WindowNoState);
        window_->setGeometry(savedGeometry_);
        // A former state such as maximised goes on last, over the normal window set up above.
        if (savedStates_ != Qt::WindowNoState)
            window_->setWindowStates(savedStates_);
        fullscreen_ = false;
        return true;
    }
    QScreen *screen = window_->screen();
    if (!screen)
        return false;
    savedFlags_ = window_->flags();
    savedStates_ = window_->windowStates();
    savedGeometry_ = window_->geometry();
    window_->setWindowStates(Qt::WindowNoState);
    window_->setFlags(savedFlags_ | Qt::FramelessWindowHint);
    window_->setGeometry(screen->geometry());
    fullscreen_ = true;
    return true;
}

MethodReply WindowMode::handle(const QString &method, const QVariant &arguments)
{
    if (!isCodecNull(arguments))
        return MethodReply::error(QStringLiteral("invalid_arguments"), QStringLiteral("Window command takes no arguments"));
    bool want;
    if (method == QLatin1String("isFullscreen"))
        return MethodReply::success(fullscreen_);
    else if (method == QLatin1String("toggleFullscreen"))
        want = !fullscreen_;
    else if (method == QLatin1String("exitFullscreen"))
        want = false;
    else
        return MethodReply::notImplemented();
    if (!setFullscreen(want))
        return MethodReply::error(QStringLiteral("window_unavailable"), QStringLiteral("Window mode change failed"));
    return MethodReply::success();
}

} // namespace corvane::host
