#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickWindow;

namespace corvane {

// How much the glass controls move and blur. Motion is reduced when the platform has its
// animations switched off, and always under the software renderer, which cannot blur: then the
// blur is 0 and every transition takes no time. QML reaches it as a singleton and only reads it.
class MailMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduced READ reduced NOTIFY changed)
    Q_PROPERTY(double blurSigma READ blurSigma NOTIFY changed)
    Q_PROPERTY(int glassMs READ glassMs NOTIFY changed)
    Q_PROPERTY(int pressMs READ pressMs NOTIFY changed)

public:
    static MailMotion &instance();
    // The process's one motion setting for every QML engine; the engines never own it.
    static MailMotion *create(QQmlEngine *, QJSEngine *);

    bool reduced() const { return animationsDisabled_ || softwareRenderer_; }
    // The Gaussian blur behind glass surfaces, in both directions.
    double blurSigma() const { return reduced() ? 0.0 : 18.0; }
    // Changes of a glass surface's fill and border.
    int glassMs() const { return reduced() ? 0 : 180; }
    // A button's press scale and its disabled opacity.
    int pressMs() const { return reduced() ? 0 : 120; }

    // The platform's own "animations off" setting.
    void setAnimationsDisabled(bool disabled);
    void setSoftwareRenderer(bool software);
    // Reads the renderer the window really got once its scene graph starts (the scene graph may
    // start on its own thread; the answer arrives on this one).
    void followWindow(QQuickWindow &window);

Q_SIGNALS:
    void changed();

private:
    MailMotion();
    void update(bool &flag, bool value);

    bool animationsDisabled_ = false;
    bool softwareRenderer_ = false;
};

} // namespace corvane
