/*
 * Declares the row widget that reports a tap through a callback given at construction. The
 * accessors expose its parts, which the row owns as child widgets.
 */
#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

class KitIcon;
class QLabel;

// The navigation row of the settings pages: icon, title, optional subtitle and
// a chevron. A disabled row ignores taps and is dimmed to 38 %.
class SettingNavTile : public QWidget
{
    Q_OBJECT
public:
    SettingNavTile(const QIcon& icon, const QString& title, const QString& subtitle, std::function<void()> onTap,
                   bool enabled = true, QWidget* parent = nullptr);

    // Separate from QWidget::isEnabled(), which a row built with enabled = false does not change.
    bool isTileEnabled() const { return m_enabled; }
    KitIcon* leadingIcon() const { return m_icon; }
    KitIcon* chevron() const { return m_chevron; }
    QLabel* titleLabel() const { return m_title; }
    // Null when the row was built with an empty subtitle.
    QLabel* subtitleLabel() const { return m_subtitle; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void activate();

    // May be empty; activation then does nothing.
    std::function<void()> m_onTap;
    bool m_enabled;
    bool m_hovered = false;
    // True from a left press until the next release.
    bool m_pressed = false;
    KitIcon* m_icon = nullptr;
    KitIcon* m_chevron = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};
