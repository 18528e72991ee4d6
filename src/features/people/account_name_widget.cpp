#include "features/people/account_name_widget.h"

#include "models/user_profile.h"

AccountNameWidget::AccountNameWidget(const UserProfile& profile, const QFont& style, QWidget* parent)
    : ElidedLabel(parent)
{
    setFont(style);
    // As wide as the name needs, narrower when the row has less room.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setProfile(profile);
}

void AccountNameWidget::setProfile(const UserProfile& profile)
{
    setText(profile.username);
}

QFont AccountNameWidget::accountPageStyle(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(16);
    font.setWeight(QFont::Bold);
    return font;
}
