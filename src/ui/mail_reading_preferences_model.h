#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace corvane {

class MailUiSettingsScope;

// The reading and composing preferences. Every control saves its one field at once through the
// settings scope; the page shows the scope's current record and follows each saved one.
class MailReadingPreferencesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page provides the reading preferences")
    Q_PROPERTY(double fontScale READ fontScale NOTIFY preferencesChanged)
    Q_PROPERTY(QString fontScaleLabel READ fontScaleLabel NOTIFY preferencesChanged)
    Q_PROPERTY(QString listDensity READ listDensity NOTIFY preferencesChanged)
    Q_PROPERTY(QString layoutMode READ layoutMode NOTIFY preferencesChanged)
    Q_PROPERTY(QString swipeAction READ swipeAction NOTIFY preferencesChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY preferencesChanged)
    Q_PROPERTY(QString signatureTemplate READ signatureTemplate NOTIFY preferencesChanged)
    Q_PROPERTY(double minimumFontScale READ minimumFontScale CONSTANT)
    Q_PROPERTY(double maximumFontScale READ maximumFontScale CONSTANT)
    Q_PROPERTY(double fontScaleStep READ fontScaleStep CONSTANT)
    Q_PROPERTY(int signatureLimit READ signatureLimit CONSTANT)
    // Each choice a map of "value" and "label" (a source text for mailText).
    Q_PROPERTY(QVariantList densityChoices READ densityChoices CONSTANT)
    Q_PROPERTY(QVariantList layoutChoices READ layoutChoices CONSTANT)
    Q_PROPERTY(QVariantList swipeChoices READ swipeChoices CONSTANT)

public:
    static constexpr double kMinimumFontScale = 0.8;
    static constexpr double kMaximumFontScale = 1.6;
    static constexpr double kFontScaleStep = 0.1;
    // The stored signature's limit, counted as the store counts: in UTF-16 code units.
    static constexpr int kSignatureLimit = 2000;

    explicit MailReadingPreferencesModel(MailUiSettingsScope &settings, QObject *parent = nullptr);

    double minimumFontScale() const { return kMinimumFontScale; }
    double maximumFontScale() const { return kMaximumFontScale; }
    double fontScaleStep() const { return kFontScaleStep; }
    int signatureLimit() const { return kSignatureLimit; }
    double fontScale() const;
    QString fontScaleLabel() const;
    QString listDensity() const;
    QString layoutMode() const;
    QString swipeAction() const;
    bool notificationsEnabled() const;
    QString signatureTemplate() const;
    QVariantList densityChoices() const;
    QVariantList layoutChoices() const;
    QVariantList swipeChoices() const;

    // `text` cut to the signature limit, never inside a character that takes two code units.
    static QString limitSignature(const QString &text);

    // The slider's position: saved when it reaches another step of 0.1.
    Q_INVOKABLE void moveFontScale(double value);
    Q_INVOKABLE void chooseListDensity(const QString &value);
    Q_INVOKABLE void chooseLayoutMode(const QString &value);
    Q_INVOKABLE void chooseSwipeAction(const QString &value);
    Q_INVOKABLE void setNotificationsEnabled(bool enabled);
    // Saves the field's whole text, limited; returns what was saved, for the field to show.
    Q_INVOKABLE QString editSignature(const QString &text);

Q_SIGNALS:
    void preferencesChanged();

private:
    void save(const QString &field, const QVariant &value);

    MailUiSettingsScope &settings_;
    // The step the slider last saved, until a saved record comes back.
    std::optional<double> movedScale_;
};

} // namespace corvane
