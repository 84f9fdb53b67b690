/*
 * Holds the process-wide motion state, reduced when either of two flags is set. Both setters go
 * through update(), which compares the combined state before and after the write. The renderer
 * flag starts from the requested graphics API, and followWindow() replaces it with what a window
 * really uses.
 */
#include "design/mail_motion.h"

#include <QJSEngine>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace corvane {

MailMotion::MailMotion()
    : softwareRenderer_(QQuickWindow::graphicsApi() == QSGRendererInterface::Software)
{
}

MailMotion &MailMotion::instance()
{
    static MailMotion motion;
    return motion;
}

MailMotion *MailMotion::create(QQmlEngine *, QJSEngine *)
{
    MailMotion *motion = &instance();
    QJSEngine::setObjectOwnership(motion, QJSEngine::CppOwnership);
    return motion;
}

void MailMotion::update(bool &flag, bool value)
{
    const bool wasReduced = reduced();
    flag = value;
    // With the software renderer on, switching animations off changes nothing QML reads, so no
    // signal goes out.
    if (reduced() != wasReduced)
        Q_EMIT changed();
}

void MailMotion::setAnimationsDisabled(bool disabled)
{
    update(animationsDisabled_, disabled);
}

void MailMotion::setSoftwareRenderer(bool software)
{
    update(softwareRenderer_, software);
}

void MailMotion::followWindow(QQuickWindow &window)
{
    const auto readRenderer = [this, window = QPointer<QQuickWindow>(&window)] {
        if (const QSGRendererInterface *renderer = window ? window->rendererInterface() : nullptr)
            setSoftwareRenderer(renderer->graphicsApi() == QSGRendererInterface::Software);
    };
    connect(&window, &QQuickWindow::sceneGraphInitialized, this, readRenderer);
    // A scene graph already running has sent its signal before the connection, so it is read here.
    if (window.isSceneGraphInitialized())
        readRenderer();
}

} // namespace corvane
