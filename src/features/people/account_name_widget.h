#pragma once

#include "ui/elided_label.h"

#include <QFont>

struct UserProfile;

// The user name line of the account page: the profile's user name on one
// line in the given font, cut with an ellipsis when it does not fit.
class AccountNameWidget : public ElidedLabel
{
    Q_OBJECT
public:
    AccountNameWidget(const UserProfile& profile, const QFont& style, QWidget* parent = nullptr);

    void setProfile(const UserProfile& profile);
    // The account page's style: 16 px, bold.
    static QFont accountPageStyle(const QFont& base);
};
