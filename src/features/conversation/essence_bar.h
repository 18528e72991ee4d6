#pragma once

#include <QWidget>

class AppLocalizations;
class QLabel;

// The strip above a group's messages that counts its essence messages: a
// sparkle and "n essences" on the high surface-container colour, inset from
// the edges. A click (or Enter/Space while focused) emits activated().
class EssenceBar : public QWidget
{
    Q_OBJECT
public:
    explicit EssenceBar(QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }
    QString text() const;

    // "1 essence", else n followed by " essences" (in the user's language).
    static QString countTextFor(int count, const AppLocalizations& l10n);

Q_SIGNALS:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect stripRect() const;

    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    int m_count = 0;
};
