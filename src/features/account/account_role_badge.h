#pragma once

#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QWidget>

// The role pill of the account page: a 14 px symbol and the role text in
// bold, exactly as the profile's normalised role reads (never translated).
class AccountRoleBadge : public QWidget
{
    Q_OBJECT
public:
    struct Look {
        KitGlyph glyph;
        KitRole background;
        KitRole foreground;
    };
    // "root", "admin", "banned", and every other role (the plain user).
    static Look lookFor(const QString& normalizedStat);

    explicit AccountRoleBadge(const QString& normalizedStat, QWidget* parent = nullptr);

    void setRole(const QString& normalizedStat);
    QString role() const { return m_role; }
    Look look() const { return lookFor(m_role); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont badgeFont() const;

    QString m_role;
};
