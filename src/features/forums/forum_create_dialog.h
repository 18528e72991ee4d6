#pragma once

#include <QFrame>
#include <QPointer>

#include <qcoro/qcorotask.h>

class FormField;
class InlineLoadingIndicator;
class KitButton;
class QLabel;
class QPlainTextEdit;
class QWidget;

// Asks the server for a new forum, which goes to the administrators' review
// queue. The typed name and description are kept as the "forum_create" draft
// until the request is accepted. Completes with true when it was accepted.
QCoro::Task<bool> showCreateForumDialog(QWidget* context);

// The body of that dialog: a required title, an optional description of up to
// three lines, Cancel and Publish. Every edit is saved as the draft; one
// request id serves every Publish of one opening, so a resend is harmless. A
// refused request keeps the dialog open with its text.
class ForumCreateDialog : public QFrame
{
    Q_OBJECT
public:
    static const QString kDraftType; // "forum_create"
    static const QString kDraftId;   // "new"

    ForumCreateDialog(const QString& name, const QString& introduction, const QString& requestId,
                      QWidget* parent = nullptr);

    // "<uid>-<microseconds since the epoch>"
    static QString makeRequestId(qint64 uid);

    QString requestId() const { return m_requestId; }
    bool isBusy() const { return m_busy; }
    FormField* nameField() const { return m_name; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    KitButton* cancelButton() const { return m_cancel; }
    KitButton* publishButton() const { return m_publish; }

    QCoro::Task<> publish();

Q_SIGNALS:
    // The dialog's answer: true once the server accepted, false for Cancel.
    void finished(bool accepted);
    // A Publish press ran its course (for the tests): sent tells whether a
    // request went out, accepted whether the server took it.
    void publishDone(bool sent, bool accepted);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void saveDraft();
    void setBusy(bool busy);
    void refit();

    QString m_requestId;
    bool m_busy = false;
    bool m_draftListening = true;
    FormField* m_name = nullptr;
    QPlainTextEdit* m_description = nullptr;
    KitButton* m_cancel = nullptr;
    KitButton* m_publish = nullptr;
    InlineLoadingIndicator* m_spinner = nullptr;
};
