#pragma once

#include "base/ov_json.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class AnimatedProgressBar;
class EmptyState;
class OVSearchField;
class LoadStateBody;
class QTimer;
class QVBoxLayout;
class TextController;

// Searches the server's forums and posts by one text, 350 ms after the last
// keystroke, and opens a forum page or a post page. Only the reply to the
// newest search is shown; one that comes back after a newer search started,
// or after the field was emptied, is dropped. Entries whose ids are not plain
// decimal numbers get no row.
class ForumSearchScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 350;

    explicit ForumSearchScreen(QWidget* parent = nullptr);
    ~ForumSearchScreen() override;

    // One hit as shown: every value as text.
    struct Hit {
        QString fid;
        QString pid; // posts only
        QString title;
        QString text; // a forum's introduction, a post's content with line breaks as spaces
    };

    const QList<Hit>& forumResults() const { return m_forums; }
    const QList<Hit>& postResults() const { return m_posts; }
    bool isSearching() const { return m_searching; }
    bool debouncePending() const;

    OVSearchField* searchField() const { return m_field; }
    TextController* queryController() const { return m_query; }
    EmptyState* emptyView() const { return m_empty; }
    AnimatedProgressBar* progressBar() const { return m_progress; }
    // The result rows in order: headers are not included.
    QList<QWidget*> forumRows() const { return m_forumRows; }
    QList<QWidget*> postRows() const { return m_postRows; }
    QList<QWidget*> headers() const { return m_headers; }

    // Reads the forums and posts of a reply; entries that are not objects or
    // have no decimal ids are left out.
    static QList<Hit> forumHits(const OvJson& reply);
    static QList<Hit> postHits(const OvJson& reply);

    QCoro::Task<> search(QString text);
    void openHit(const Hit& hit);

Q_SIGNALS:
    // A search ran its course (also when its reply was dropped or it failed).
    void searchFinished();

private:
    void onTextChanged(const QString& text);
    void rebuild();

    TextController* m_query = nullptr;
    OVSearchField* m_field = nullptr;
    QTimer* m_debounce = nullptr;
    QString m_pendingText;
    QList<Hit> m_forums;
    QList<Hit> m_posts;
    bool m_searching = false;
    quint64 m_seq = 0;

    AnimatedProgressBar* m_progress = nullptr;
    LoadStateBody* m_stack = nullptr;
    QWidget* m_emptyPage = nullptr;
    EmptyState* m_empty = nullptr;
    QVBoxLayout* m_list = nullptr;
    QList<QWidget*> m_forumRows;
    QList<QWidget*> m_postRows;
    QList<QWidget*> m_headers;
};
