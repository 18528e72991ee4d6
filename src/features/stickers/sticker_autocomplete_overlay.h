#pragma once

#include "features/stickers/sticker_holder_watch.h"
#include "features/stickers/sticker_match.h"

#include <QFrame>
#include <QList>
#include <QString>

#include <functional>

class QScrollArea;
class QVBoxLayout;
class StickerImage;

// One suggestion row: the sticker at 40 px, its code and, when it has one, its
// name. Pointer only: it never takes the keyboard focus.
class StickerMatchTile : public QWidget
{
    Q_OBJECT
public:
    StickerMatchTile(StickerMatch match, std::function<void()> onTap, QWidget* parent = nullptr);

    const StickerMatch& match() const { return m_match; }
    StickerImage* image() const { return m_image; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    StickerMatch m_match;
    std::function<void()> m_onTap;
    StickerImage* m_image = nullptr;
    bool m_hovered = false;
    bool m_pressed = false;
};

// The card of sticker suggestions for a typed query, drawn from the collected
// packs: at most 300 x 240, a scrolling list of rows. It shows nothing while
// the packs load, when they failed or when nothing matches. A chosen row is
// recorded as recently used and handed to onSelected as its code.
class StickerAutocompleteOverlay : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 300;
    static constexpr int kMaxHeight = 240;

    StickerAutocompleteOverlay(QString query, std::function<void(const QString&)> onSelected,
                               QWidget* parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    const QList<StickerMatch>& matches() const { return m_matches; }
    const QList<StickerMatchTile*>& tiles() const { return m_tiles; }
    // Whether the card has anything to show.
    bool hasContent() const { return !m_matches.isEmpty(); }
    // The card's size for its rows, within the limits.
    QSize cardSize() const;
    void choose(const StickerMatch& match);

Q_SIGNALS:
    // The rows changed: the owner places the card again.
    void contentChanged();

private:
    void rebuild();

    StickerHolderWatch m_watch{StickerHolderWatch::Holder::collectedPacks};
    QString m_query;
    std::function<void(const QString&)> m_onSelected;
    QList<StickerMatch> m_matches;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
    QList<StickerMatchTile*> m_tiles;
};
