#pragma once

#include "ui/mail_message_list_model.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace corvane {

class LocalMailRepository;
class MailUiSettingsScope;

// The search page: the mail stored on this device, across every open account, searched again at
// each change of the field's text. The results stay as they are while the text does, whatever
// the repository does meanwhile.
class MailSearchModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The mail shell provides the search page")
    Q_PROPERTY(QString text READ text NOTIFY resultsChanged)
    // "start" while there is nothing to search for, "results" or "none" after a search.
    Q_PROPERTY(QString phase READ phase NOTIFY resultsChanged)
    Q_PROPERTY(MailMessageListModel *results READ results CONSTANT)

public:
    MailSearchModel(LocalMailRepository &repository, MailUiSettingsScope *settings,
                    std::function<void(const MailViewMessage &)> open, QObject *parent = nullptr);

    // What the repository is asked for: the text without surrounding white space. Case is left
    // to the search, which folds it the same way on every path; lower-casing here would fold
    // some letters differently ("İ" becomes two characters), so a capital would no longer find
    // what the same letter in lower case finds.
    static QString searchQuery(const QString &text);

    QString text() const { return text_; }
    QString phase() const;
    MailMessageListModel *results() const { return results_; }

    // The field's text as typed; every change searches again at once.
    Q_INVOKABLE void setText(const QString &text);

Q_SIGNALS:
    void resultsChanged();

private:
    LocalMailRepository &repository_;
    QString text_;
    bool searched_ = false;
    MailMessageListModel *results_;
};

} // namespace corvane
