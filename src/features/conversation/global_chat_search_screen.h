#pragma once

#include "models/chat_room.h"
#include "ui/poppable_layer.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class EmptyState;
class InlineLoadingIndicator;
class OVSearchField;
class PlainPageOverlay;
class QListWidget;
class QStackedWidget;
class QToolButton;
class RoutePageCompleter;
class TextController;

// Searches the messages of every conversation stored on this device. It is a
// page without a route of its own: open() lays it over the window and completes
// with the hit chosen (none when the page is left otherwise).
class GlobalChatSearchScreen : public QWidget, public PoppableLayer
{
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 250;

    explicit GlobalChatSearchScreen(QWidget* parent = nullptr);
    ~GlobalChatSearchScreen() override;

    // Shows the page over context's window and waits for it to close.
    static QCoro::Task<std::optional<LocalMessageSearchResult>> open(QWidget* context);

    // The field's change: starts the pause after which the search runs.
    void search(const QString& text);
    // Closes the page with hit as its result.
    void closeWith(std::optional<LocalMessageSearchResult> hit);
    bool popWith(const QVariant& result) override;

    const QList<LocalMessageSearchResult>& results() const { return m_results; }
    bool isSearching() const { return m_searching; }
    int searchSeq() const { return m_searchSeq; }
    bool isClosed() const { return m_closed; }
    // The conversation's name for a hit: the room's name in the conversation list, else its id.
    static QString titleFor(const QString& roomId);

    OVSearchField* searchField() const { return m_search; }
    QListWidget* resultList() const { return m_list; }
    // The placeholder while it is shown, else null.
    EmptyState* emptyState() const;
    InlineLoadingIndicator* spinner() const { return m_spinner; }
    QToolButton* backButton() const { return m_back; }

Q_SIGNALS:
    // A search applied its hits.
    void searchSettled();

private:
    QCoro::Task<> runSearch(QString text, int seq);
    void render();

    PlainPageOverlay* m_overlay = nullptr;
    std::shared_ptr<RoutePageCompleter> m_completer;
    std::shared_ptr<std::optional<LocalMessageSearchResult>> m_chosen;
    bool m_closed = false;
    TextController* m_controller = nullptr;
    QTimer m_debounce;
    QString m_pendingText;
    int m_pendingSeq = 0;
    QList<LocalMessageSearchResult> m_results;
    bool m_searching = false;
    int m_searchSeq = 0;

    QToolButton* m_back = nullptr;
    OVSearchField* m_search = nullptr;
    InlineLoadingIndicator* m_spinner = nullptr;
    QStackedWidget* m_body = nullptr;
    QListWidget* m_list = nullptr;
    EmptyState* m_empty = nullptr;
    QString m_emptyKind;
};
