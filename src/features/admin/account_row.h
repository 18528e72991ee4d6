#pragma once

#include "models/user_profile.h"

#include <QFrame>

class QToolButton;

// One account of the account management list: its avatar (the picture, or the
// initial until it loads), name, uid and e-mail, the creation date on a wide
// window, the role as a tinted tag and a "more" button that asks for the
// account's menu.
class AccountRow : public QFrame
{
    Q_OBJECT
public:
    // createdText: the creation line shown on a wide window; themed: whose
    // language and colours it takes.
    AccountRow(const UserProfile& account, bool wide, const QString& createdText, const QWidget* themed,
               QWidget* parent);

    QToolButton* moreButton() const { return m_more; }

Q_SIGNALS:
    // The "more" button was pressed: the menu opens below anchor.
    void menuRequested(QToolButton* anchor);

private:
    QToolButton* m_more = nullptr;
};
