#pragma once

#include <QColor>
#include <QWidget>

// Plain text on at most maxLines lines; the last line shown ends with an
// ellipsis when the text goes on. Wraps at word boundaries where it can and
// keeps the text's own line breaks.
class ClampedLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ClampedLabel(int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColor(const QColor& color);
    int maxLines() const { return m_maxLines; }
    // The lines as painted at the given width.
    QStringList displayedLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    int m_maxLines;
};
