#pragma once

#include "features/forums/forum_compose_options.h"
#include "storage/draft_service.h"
#include "ui/load_state_body.h"
#include "ui/poppable_layer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppLocalizations;
class PlainPageOverlay;
class QToolButton;
class QVBoxLayout;
class RoutePageCompleter;

// The forum drafts kept on this device for the signed-in account: post drafts,
// comment drafts and the new-forum draft, newest first. A tap reopens a draft
// where it was written (the post composer, the comment composer of its post,
// the new-forum dialog); the tile's menu deletes it.
class DraftBoxScreen : public QWidget, public PoppableLayer
{
    Q_OBJECT
public:
    using State = LoadStateBody::State;

    // Where a draft is reopened.
    struct OpenTarget {
        enum class Kind { post, comment, createForum, none };
        Kind kind = Kind::none;
        QString forumId; // decimal, for post and comment
        QString postId;  // decimal, for comment
        bool operator==(const OpenTarget&) const = default;
    };

    // Opens the post composer (ForumPostComposeSheet::show): true once a post or reply was published.
    using Compose =
        std::function<QCoro::Task<std::optional<bool>>(QWidget* context, QString forumId, ForumComposeOptions options)>;

    explicit DraftBoxScreen(Compose compose, QWidget* parent = nullptr);
    ~DraftBoxScreen() override;

    // Lays the box over context's window, above everything there; completes once it is closed.
    static QCoro::Task<void> open(QWidget* context, Compose compose);

    static OpenTarget openTargetOf(const DraftRecord& record);
    static QString headingOf(const DraftRecord& record, const AppLocalizations& l10n);
    // The content under the heading; empty when the title is empty (the heading shows it).
    static QString previewOf(const DraftRecord& record);
    static QStringList chipsOf(const DraftRecord& record, const AppLocalizations& l10n);

    // --- state ---
    State state() const;
    const std::optional<QList<DraftRecord>>& drafts() const { return m_drafts; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    bool isClosed() const { return m_closed; }
    QList<QWidget*> tiles() const; // in order
    QToolButton* backButton() const { return m_back; }
    QWidget* errorView() const { return m_body->view(State::error); }

    // --- actions ---
    QCoro::Task<> load();
    QCoro::Task<> openDraft(DraftRecord record);
    QCoro::Task<> confirmDelete(DraftRecord record);
    void closeBox();
    bool popWith(const QVariant& result) override;

Q_SIGNALS:
    void loaded();
    // A draft was opened and its editor has closed.
    void draftEditorClosed();
    void deleteFinished();

private:
    void showState();
    void rebuildList();
    QWidget* buildTile(const DraftRecord& record, QWidget* parent);

    Compose m_compose;
    std::optional<QList<DraftRecord>> m_drafts;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_closed = false;
    quint64 m_loadSeq = 0;

    std::shared_ptr<RoutePageCompleter> m_completer;
    PlainPageOverlay* m_overlay = nullptr;
    QToolButton* m_back = nullptr;
    LoadStateBody* m_body = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_rows = nullptr;
};
