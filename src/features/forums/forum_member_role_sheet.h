#pragma once

#include "models/forum_records.h"
#include "models/user_profile.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class KitButton;
class QLabel;
class QLineEdit;
class QHBoxLayout;

// The small sheet in which a forum owner sets a member's role: a number field
// with the suggestions 50 (administrator) and 0 (member) and "Save". The value
// saved starts as the member's current role; a picked suggestion replaces it,
// and so does a whole number from 0 to 99 typed into the field.
class ForumMemberRoleSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kHighestRole = 99; // the owner's rank is never given here

    explicit ForumMemberRoleSheet(ForumMember member, QWidget* parent = nullptr);

    // Opens the sheet over context's window; the role to save, none when closed without saving.
    static QCoro::Task<std::optional<qint64>> ask(QWidget* context, ForumMember member,
                                                  std::optional<UserProfile> profile);

    // The suggestions for the typed text, in the order 50, 0.
    static QList<qint64> roleSuggestions(const QString& typed);

    QLineEdit* field() const { return m_field; }
    KitButton* saveButton() const { return m_save; }
    QList<KitButton*> suggestionButtons() const;
    QLabel* errorLabel() const { return m_error; }
    qint64 valueToSave() const { return m_value; }

    void pickSuggestion(qint64 role);
    // The role Save closes with; none (and the error line) when the field holds no usable role.
    std::optional<qint64> roleToSave();

Q_SIGNALS:
    void saved(qint64 role);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void renderSuggestions();

    ForumMember m_member;
    qint64 m_value = 0;
    QLineEdit* m_field = nullptr;
    QWidget* m_suggestions = nullptr;
    QHBoxLayout* m_suggestionRow = nullptr;
    QLabel* m_error = nullptr;
    KitButton* m_save = nullptr;
};
