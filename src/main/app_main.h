#pragma once

#include <QStringList>

class QQuickView;

namespace corvane {

class ChannelMessenger;

// The app library's entry point, called by the host once its window exists. `messenger` carries
// the host channels for the life of the window; `arguments` are the command line without the
// program. False when the app's screens cannot be loaded.
bool startCorvaneApp(QQuickView &view, ChannelMessenger &messenger, const QStringList &arguments);

} // namespace corvane
