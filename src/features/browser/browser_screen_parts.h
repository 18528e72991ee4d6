#pragma once

#include "ui/progress_animation.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class ElidedLabel;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

// A small spinning ring in one colour (the tab chip's loading sign).
class BrowserSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit BrowserSpinner(int size, QWidget* parent = nullptr);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ProgressAnimation m_animation;
    QColor m_color;
};

// One tab in the tab strip: its label (cut at 120 px), a spinner while it
// loads, and a close button.
class BrowserTabChip : public QWidget
{
    Q_OBJECT
public:
    explicit BrowserTabChip(QWidget* parent = nullptr);

    void setState(const QString& label, bool loading, bool selected, const QColor& selectedColor,
                  const QColor& foreground);
    QString label() const;
    bool isSelected() const { return m_selected; }
    bool isLoadingShown() const;
    QToolButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void tapped();
    void closeRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    BrowserSpinner* m_spinner = nullptr;
    ElidedLabel* m_label = nullptr;
    QToolButton* m_close = nullptr;
    bool m_selected = false;
    QColor m_background;
};

// What a blank tab shows: a globe, the search pill, the three most recent
// visits and the ways to the bookmarks and the history.
class BrowserNewTabPage : public QWidget
{
    Q_OBJECT
public:
    explicit BrowserNewTabPage(const QList<QVariantMap>& recent, QWidget* parent = nullptr);

    QPushButton* searchPill() const { return m_searchPill; }
    // The rows of the recent visits, newest first.
    const QList<QPushButton*>& recentRows() const { return m_recentRows; }
    QPushButton* bookmarksButton() const { return m_bookmarks; }
    QPushButton* historyButton() const { return m_history; }

Q_SIGNALS:
    void searchRequested();
    void recentPicked(const QString& url);
    void bookmarksRequested();
    void historyRequested();

private:
    QPushButton* m_searchPill = nullptr;
    QList<QPushButton*> m_recentRows;
    QPushButton* m_bookmarks = nullptr;
    QPushButton* m_history = nullptr;
};

// The letter avatar of a recent visit (its colour is the history list's for the host).
class BrowserRecentAvatar : public QWidget
{
    Q_OBJECT
public:
    BrowserRecentAvatar(const QString& letter, const QColor& color, QWidget* parent = nullptr);
    QString letter() const { return m_letter; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_letter;
    QColor m_color;
};

// A failed load: the URL, the error's description behind "Error details",
// "Retry" and, for a real address, "Open in external browser".
class BrowserErrorOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit BrowserErrorOverlay(QWidget* parent = nullptr);

    void setError(const QString& url, const std::optional<QString>& description);
    QLabel* urlLabel() const { return m_url; }
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* externalButton() const { return m_external; }
    QPushButton* detailsToggle() const { return m_detailsToggle; }
    QLabel* detailsText() const { return m_details; }

Q_SIGNALS:
    void retryRequested();
    void externalRequested();

private:
    QLabel* m_url = nullptr;
    QWidget* m_detailBox = nullptr;
    QPushButton* m_detailsToggle = nullptr;
    QLabel* m_details = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_external = nullptr;
};
