#pragma once

#include <QString>
#include <QWidget>

// Text with inline sticker codes: plain runs as text, each known code as a
// picture stickerSize pixels high inside the lines, unknown codes as their
// text. Used where a post or comment contains a sticker code.
class ForumStickerTextView : public QWidget
{
    Q_OBJECT
public:
    ForumStickerTextView(QString text, int stickerSize, QWidget* parent = nullptr);

    QString text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    int m_stickerSize;
};
