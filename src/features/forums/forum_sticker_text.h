#pragma once

#include <QWidget>

// A post's text with its sticker codes drawn as stickers inside the lines
// (the known ones; an unknown code stays text). Follows its width like a
// wrapped label and redraws as the stickers arrive.
class ForumStickerText : public QWidget
{
    Q_OBJECT
public:
    ForumStickerText(QString text, int stickerSize, QWidget* parent = nullptr);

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
