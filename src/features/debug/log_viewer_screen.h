#pragma once

#include "base/app_log.h"
#include "ui/plain_overlay_page.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class LogViewerRecordModel;
class OVSearchField;
class QComboBox;
class QLabel;
class QListView;
class QToolButton;
class TextController;

// The program-wide log's history, newest last, with level filter and search.
// A page without a route, pushed over the current one and closed by its back control.
// While shown it follows the log: new records appear below, and the list stays at
// its end when it was there. It shows only what the log's history holds.
class LogViewerScreen : public PlainOverlayPage
{
    Q_OBJECT
public:
    // How often an open viewer looks for new records.
    static constexpr int kFollowIntervalMs = 250;

    // Pushes the page over the page that holds host; null when host has no page frame.
    static LogViewerScreen* open(QWidget* host);
    ~LogViewerScreen() override;

    // The records now listed, oldest first.
    QList<AppLogRecord> shownRecords() const;
    // The level the list is limited to; none for every level.
    std::optional<QtMsgType> levelFilter() const;
    void setLevelFilter(std::optional<QtMsgType> level);

    QComboBox* levelBox() const { return m_levels; }
    OVSearchField* searchField() const { return m_search; }
    QToolButton* clearButton() const { return m_clear; }
    QListView* listView() const { return m_list; }
    QLabel* placeholder() const { return m_placeholder; }
    QLabel* countLabel() const { return m_count; }

    // Reads the history again when it changed since the last reading.
    void follow();
    void closePage() override;

    // Whether a record passes the level and the (case-insensitive) text filter; the text is looked for in the
    // category and the message.
    static bool matches(const AppLogRecord& record, std::optional<QtMsgType> level, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    LogViewerScreen();
    void reload();
    void applyFilter();
    void applyColors();

    std::unique_ptr<TextController> m_searchText;
    LogViewerRecordModel* m_model = nullptr;
    QList<AppLogRecord> m_history;
    quint64 m_revision = 0;
    bool m_read = false;
    QTimer m_follow;
    QComboBox* m_levels = nullptr;
    OVSearchField* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_placeholder = nullptr;
    QLabel* m_count = nullptr;
    bool m_applyingColors = false;
    // Whether the list keeps to its end (the newest record) as records come and the layout changes; a scroll
    // away from the end lifts it, a scroll back to the end sets it again.
    bool m_stickToEnd = true;
    bool m_relaying = false;
};
