#pragma once

#include <QFrame>
#include <QString>

class QToolButton;

// The composer's formatting bar: bold, attaching files (posts only), italic,
// strike-through, heading, list, quote, code, link, stickers and the draft
// box, scrolled sideways when narrow, and the markdown hint beside it. The
// buttons never take the focus: the caret stays in the content field.
class ForumComposeToolbar : public QFrame
{
    Q_OBJECT
public:
    explicit ForumComposeToolbar(bool withAttachments, QWidget* parent = nullptr);

    // None without attachments.
    QToolButton* attachButton() const { return m_attach; }
    // Shown in place of the attach button while files upload.
    QWidget* attachBusy() const { return m_attachBusy; }

Q_SIGNALS:
    void wrapRequested(const QString& prefix, const QString& suffix);
    void prefixRequested(const QString& prefix);
    void attachRequested();
    void stickersRequested();
    void draftsRequested();

private:
    QToolButton* m_attach = nullptr;
    QWidget* m_attachBusy = nullptr;
};
