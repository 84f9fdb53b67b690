#pragma once

#include "platform/mail_ui_preferences.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// The colours screens pick by one flag: whether the active theme is the dark one.
struct MailPalette {
    bool dark = false;

    QColor page() const;          // page, pane, bar, dialog and sheet backgrounds
    QColor strongText() const;    // titles, body text, unread rows, unselected control content
    QColor secondaryText() const; // hints, metadata, section labels, secondary icons
    QColor accent() const;        // selected content, focus border, default account colour
    QColor accentTint() const;    // selected glass fill, avatar and swipe backgrounds
    QColor frost() const;         // fill of unselected glass surfaces
    QColor hairline() const;      // glass border, dividers in settings lists
    QColor paneDivider() const;   // the vertical line between panes
    QColor gold() const;          // star badges, the rail header's sparkle
    QColor error() const;

    // Content on the accent: white in the light theme, black in the dark one.
    QColor onAccent() const;
    // A selected list row: the accent tint at alpha 90 of 255.
    QColor selectedRow() const;
    // Blended over a hovered glass fill: strong text at alpha 14 of 255.
    QColor highlight() const;
    // The always-visible scroll bar: secondary text at alpha 155 of 255.
    QColor scrollBar() const;
};

// Whether the dark theme is active: "system" follows the platform's own light or dark setting.
bool mailThemeIsDark(MailAppearance appearance, bool platformPrefersDark);

// The active theme for QML: the palette of the active theme, the font family and scale of all
// text and the time a theme change animates. The application state tells it when the theme changes.
class MailTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY themeChanged)
    Q_PROPERTY(QColor page READ page NOTIFY themeChanged)
    Q_PROPERTY(QColor strongText READ strongText NOTIFY themeChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY themeChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY themeChanged)
    Q_PROPERTY(QColor accentTint READ accentTint NOTIFY themeChanged)
    Q_PROPERTY(QColor frost READ frost NOTIFY themeChanged)
    Q_PROPERTY(QColor hairline READ hairline NOTIFY themeChanged)
    Q_PROPERTY(QColor paneDivider READ paneDivider NOTIFY themeChanged)
    Q_PROPERTY(QColor gold READ gold NOTIFY themeChanged)
    Q_PROPERTY(QColor error READ error NOTIFY themeChanged)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY themeChanged)
    Q_PROPERTY(QColor selectedRow READ selectedRow NOTIFY themeChanged)
    Q_PROPERTY(QColor highlight READ highlight NOTIFY themeChanged)
    Q_PROPERTY(QColor scrollBar READ scrollBar NOTIFY themeChanged)
    Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(int transitionMs READ transitionMs CONSTANT)

public:
    static MailTheme &instance();
    // The process's one theme for every QML engine; the engines never own it.
    static MailTheme *create(QQmlEngine *, QJSEngine *);

    const MailPalette &palette() const { return palette_; }
    bool dark() const { return palette_.dark; }
    void setDark(bool dark);

    QColor page() const { return palette_.page(); }
    QColor strongText() const { return palette_.strongText(); }
    QColor secondaryText() const { return palette_.secondaryText(); }
    QColor accent() const { return palette_.accent(); }
    QColor accentTint() const { return palette_.accentTint(); }
    QColor frost() const { return palette_.frost(); }
    QColor hairline() const { return palette_.hairline(); }
    QColor paneDivider() const { return palette_.paneDivider(); }
    QColor gold() const { return palette_.gold(); }
    QColor error() const { return palette_.error(); }
    QColor onAccent() const { return palette_.onAccent(); }
    QColor selectedRow() const { return palette_.selectedRow(); }
    QColor highlight() const { return palette_.highlight(); }
    QColor scrollBar() const { return palette_.scrollBar(); }
    // Every text size is multiplied by it: the preferences' font scale.
    double textScale() const { return textScale_; }
    void setTextScale(double scale);
    static QString fontFamily() { return QStringLiteral("TarnNotoSansSC"); }
    static int transitionMs() { return 200; }

Q_SIGNALS:
    void themeChanged();
    void textScaleChanged();

private:
    MailTheme() = default;

    MailPalette palette_;
    double textScale_ = 1.0;
};

} // namespace corvane
