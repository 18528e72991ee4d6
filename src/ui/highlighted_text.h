#pragma once

#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <utility>

// A search result excerpt with the hit emphasised (weight 600 on the
// primary-container colour); at most two lines, a cut text ending with "…".
class HighlightedText : public QWidget
{
    Q_OBJECT
public:
    // The text and the hit in it; positions and lengths count UTF-16 code units.
    struct Excerpt {
        QString text;
        int matchStart = -1; // -1 when there is no hit
        int matchLength = 0;
    };

    explicit HighlightedText(const Excerpt& excerpt, QWidget* parent = nullptr);

    void setExcerpt(const Excerpt& excerpt);
    const Excerpt& excerpt() const { return m_excerpt; }
    // The emphasised range [start, end) in the excerpt text; empty when there is none.
    static std::pair<int, int> hitRange(const Excerpt& excerpt);
    // The text as painted at the current width (with "…" when cut).
    QString displayedText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kMaxLines = 2;
    // The text cut to two lines at width, and its layout.
    QString fittedText(int width) const;
    void layoutText(QTextLayout& layout, const QString& text, int width) const;

    Excerpt m_excerpt;
};
