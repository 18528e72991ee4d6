#pragma once

#include <QFrame>

#include <qcoro/qcorotask.h>

#include <optional>

class FormField;
class KitButton;

// Asks for the uid of a user to invite into a forum. "Invite Member" takes only
// a whole decimal number; anything else keeps the dialog open with a note under
// the field.
class ForumMemberInviteDialog : public QFrame
{
    Q_OBJECT
public:
    explicit ForumMemberInviteDialog(QWidget* parent = nullptr);

    // The uid to invite; none when cancelled or dismissed.
    static QCoro::Task<std::optional<qint64>> ask(QWidget* context);

    // The typed uid, when the trimmed text is a decimal number.
    static std::optional<qint64> parseUid(const QString& text);

    FormField* uidField() const { return m_uid; }
    KitButton* cancelButton() const { return m_cancel; }
    KitButton* inviteButton() const { return m_invite; }

Q_SIGNALS:
    void accepted(qint64 uid);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void submit();

    FormField* m_uid = nullptr;
    KitButton* m_cancel = nullptr;
    KitButton* m_invite = nullptr;
};
