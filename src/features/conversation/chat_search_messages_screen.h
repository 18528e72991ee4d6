#pragma once

#include "models/chat_message.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class AnimatedProgressBar;
class AppLocalizations;
class EmptyState;
class OVSearchField;
class PlainPageOverlay;
class QListWidget;
class QStackedWidget;
class QToolButton;
class TextController;

// Searches one conversation's messages on this device (and the newest server
// page when the device has none) by a case-insensitive substring of their
// text. A page laid over the conversation view: choosing a hit closes it and
// hands the message back (messageChosen); the back arrow, Esc, Alt+Left and
// the mouse's back button close it without one (dismissed).
class ChatSearchMessagesScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 250;

    explicit ChatSearchMessagesScreen(QString roomId, QWidget* parent = nullptr);
    ~ChatSearchMessagesScreen() override;

    // Lays a new page over host, at host's size, and focuses its field. It
    // deletes itself once it is closed.
    static ChatSearchMessagesScreen* openOver(QWidget* host, const QString& roomId);

    // The messages whose lower-cased text contains the trimmed, lower-cased
    // text, newest first.
    static QList<ChatMessage> matchingMessages(const QList<ChatMessage>& messages, const QString& text);
    // A hit's time: "M/D" beyond seven days, else days, hours or minutes ago,
    // "just now" under a minute (also for a time ahead of now).
    static QString formatTime(const QDateTime& timestamp, const QDateTime& now, const AppLocalizations& l10n);

    const QString& roomId() const { return m_roomId; }
    const QList<ChatMessage>& results() const { return m_results; }
    bool isSearching() const { return m_searching; }
    bool hasPendingDebounce() const { return m_debounce.isActive(); }
    // The body shown: "prompt" (empty field), "list" or "empty" (no hits).
    QString bodyPage() const;

    OVSearchField* searchField() const { return m_search; }
    QListWidget* resultList() const { return m_list; }
    AnimatedProgressBar* progressBar() const { return m_progress; }
    QToolButton* backButton() const { return m_back; }
    EmptyState* promptState() const { return m_prompt; }
    EmptyState* noHitsState() const { return m_noHits; }

    // A change of the field: marks the search as running and restarts the
    // debounce; an empty field shows the prompt at once.
    void performSearch(const QString& text);
    // Loads the room's messages and shows the hits; only the newest search
    // shows its hits, and a failing load shows none.
    QCoro::Task<> executeSearch(QString text);
    // The pull-down: searches the field's text again at once.
    QCoro::Task<> refresh();
    // Closes the page with the hit of the row.
    void chooseRow(int row);
    // Closes the page without a hit.
    void dismiss();

Q_SIGNALS:
    void messageChosen(const ChatMessage& message);
    void dismissed();

private:
    void applyState();
    void rebuildList();
    void close(const std::optional<ChatMessage>& message);

    QString m_roomId;
    QList<ChatMessage> m_results;
    bool m_searching = false;
    bool m_closed = false;
    int m_searchSeq = 0;
    QString m_pendingText;
    QTimer m_debounce;

    PlainPageOverlay* m_overlay = nullptr;
    TextController* m_controller = nullptr;
    QToolButton* m_back = nullptr;
    AnimatedProgressBar* m_progress = nullptr;
    OVSearchField* m_search = nullptr;
    QStackedWidget* m_body = nullptr;
    EmptyState* m_prompt = nullptr;
    QWidget* m_listPage = nullptr;
    QListWidget* m_list = nullptr;
    QWidget* m_noHitsPage = nullptr;
    EmptyState* m_noHits = nullptr;
};
