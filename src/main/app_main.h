#pragma once

class QQuickView;

namespace corvane {

// The app library's entry point: the host hands over its window once it exists.
void startCorvaneApp(QQuickView &view);

} // namespace corvane
