#pragma once

#include "channel/channel_messenger.h"

#include <QPointer>
#include <QRect>
#include <QWindow>

namespace corvane::host {

// The window's full-screen mode: the frame is dropped and the window covers its whole screen;
// leaving puts back the former frame, position, size and state.
class WindowMode {
public:
    explicit WindowMode(QWindow &window);

    // False when the window is gone; the mode is then unchanged.
    bool setFullscreen(bool want);

    // "isFullscreen", "toggleFullscreen" and "exitFullscreen".
    MethodReply handle(const QString &method, const QVariant &arguments);

private:
    QPointer<QWindow> window_;
    bool fullscreen_ = false;
    Qt::WindowFlags savedFlags_;
    Qt::WindowStates savedStates_;
    QRect savedGeometry_;
};

} // namespace corvane::host
