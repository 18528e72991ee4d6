/*
 * Lists the saved forum drafts as tiles in an overlay page, and lets the user continue or delete
 * each one. The constructor starts the first load; load fetches the drafts, rebuilds the tiles and
 * picks the view to show, and retry, pull to refresh, publishing and deleting all go through it
 * again. A tile's click leads to openDraft, its menu to confirmDelete. Two shared values guard the
 * asynchronous steps: m_closed stops work after the page is closed, and m_loadSeq discards answers
 * of overtaken loads. The caller of open waits on a completer that is shared with the page and can
 * outlive it.
 */
#include "features/forums/draft_box_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/forums/forum_create_dialog.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/route_page_completer.h"
#include "ui/clickable_frame.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/layout_items.h"
#include "ui/list_skeleton.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/plain_page_overlay.h"
#include "ui/pull_to_refresh.h"
#include "ui/surface_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <exception>

Q_LOGGING_CATEGORY(lcDraftBox, "DraftBoxScreen")

namespace {

constexpr int kDraftBoxMaxLines = 2;

// A label that shows at most a number of lines of its text, the last one cut
// with an ellipsis.
class DraftBoxClampedLabel : public QLabel
{
public:
    DraftBoxClampedLabel(QString text, int lines, QWidget* parent)
        : QLabel(parent), m_full(std::move(text)), m_lines(lines)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        // The horizontal size hint is ignored, so a long text cannot widen the tile; the width
        // given by the layout decides where the text is cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(m_full);
        QLabel::setText(m_full);
    }

    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        const QString clamped = clampedFor(width());
        // Setting the text makes the layout recompute, so it is done only when the cut differs,
        // which keeps a resize from setting off needless further layout passes.
        if (clamped != text()) QLabel::setText(clamped);
    }

private:
    // Breaks the full text into lines for the given width. With m_lines at 2, the first line is
    // taken as it wraps, and the second receives everything that remains, shortened with an
    // ellipsis if it does not fit. It works from m_full, not from the shown text, so widening the
    // label brings back words cut earlier.
    QString clampedFor(int width) const
    {
        if (width <= 0) return m_full;
        const QFontMetrics metrics(font());
        QTextLayout layout(m_full, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        int consumed = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            if (lines.size() == m_lines - 1) {
                // simplified turns line breaks in the remainder into spaces, so later paragraphs
                // run on in the last line and the elided text stays a single line.
                const QString rest = m_full.mid(line.textStart()).simplified();
                lines << metrics.elidedText(rest, Qt::ElideRight, width);
                consumed = int(m_full.size());
                break;
            }
            lines << m_full.mid(line.textStart(), line.textLength()).trimmed();
            consumed = line.textStart() + line.textLength();
        }
        layout.endLayout();
        Q_UNUSED(consumed)
        return lines.join(u'\n');
    }

    QString m_full;
    int m_lines;
};

QLabel* draftBoxChip(const QString& text, QWidget* parent)
{
    auto* chip = new QLabel(text, parent);
    chip->setObjectName(QStringLiteral("draftBoxChip"));
    chip->setTextFormat(Qt::PlainText);
    QFont small = chip->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    chip->setFont(small);
    // The colours are written into the style sheet as fixed values when the chip is made; it takes
    // up other theme colours when its tile is next built.
    chip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 2px 8px; }")
                            .arg(KitStyle::color(parent, KitRole::surfaceContainerHigh).name(),
                                 KitStyle::color(parent, KitRole::onSurfaceVariant).name()));
    return chip;
}

} // namespace

DraftBoxScreen::DraftBoxScreen(Compose compose, QWidget* parent)
    : QWidget(parent), m_compose(std::move(compose)), m_completer(std::make_shared<RoutePageCompleter>())
{
    setObjectName(QStringLiteral("draftBoxScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QVBoxLayout* column = surfacePageColumn(this);

    auto* bar = new PageTitleBar(l10n.draftBoxTitle(), PageTitleBar::Back::own, l10n.routeBack(), this);
    bar->titleLabel()->setObjectName(QStringLiteral("draftBoxTitle"));
    m_back = bar->backButton();
    m_back->setObjectName(QStringLiteral("draftBoxBack"));
    connect(bar, &PageTitleBar::backClicked, this, &DraftBoxScreen::closeBox);
    column->addWidget(bar);

    // The callbacks below hold a guarded pointer, since the views they are given to may call them
    // at a time when the page no longer exists.
    QPointer<DraftBoxScreen> self(this);
    const auto pull = [self]() -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->load());
    };
    auto* skeleton = new ListSkeleton(6);
    skeleton->setObjectName(QStringLiteral("draftBoxSkeleton"));
    auto* errorState = new ErrorState(
        l10n.draftBoxLoadFailed(), l10n.draftBoxTryLater(),
        [self] {
            if (self) self->load();
        },
        l10n.draftBoxRetry());
    errorState->setObjectName(QStringLiteral("draftBoxError"));
    auto* empty = new EmptyState({kitGlyphIcon(KitGlyph::draft, KitRole::primary), l10n.draftBoxEmpty(),
                                  l10n.draftBoxEmptyHint(), nullptr, false, true});
    empty->setObjectName(QStringLiteral("draftBoxEmpty"));

    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listHost = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_listHost);
    m_rows->setContentsMargins(16, 12, 16, 12);
    m_rows->setSpacing(10);
    // The trailing stretch keeps a short list at the top; rebuildList inserts each tile just
    // before it and relies on it staying the last item.
    m_rows->addStretch(1);
    scroll->setWidget(m_listHost);

    // The empty view is wrapped for pulling as well as the list, so an empty box can be reloaded
    // too.
    m_body = new LoadStateBody(
        {skeleton, errorState, new PullToRefresh(empty, pull, false), new PullToRefresh(scroll, pull, false)}, this);
    column->addWidget(m_body, 1);
    showState();
    // The coroutine runs at once up to its first suspension, and dropping the task does not cancel
    // it; it goes on by itself.
    QCoro::Task<> loading = load();
    Q_UNUSED(loading)
}

DraftBoxScreen::~DraftBoxScreen()
{
    // Covers a page destroyed without closeBox, for instance together with its parent: open would
    // otherwise wait forever for the completion.
    m_closed = true;
    m_completer->complete(QVariant());
}

// Shows the page and finishes when it has been closed. Without a root overlay it returns at once
// and shows nothing.
QCoro::Task<void> DraftBoxScreen::open(QWidget* context, Compose compose)
{
    QWidget* root = KitNavigation::rootOverlay(context);
    if (!root) co_return;
    auto* screen = new DraftBoxScreen(std::move(compose), root);
    QWidget* area = nullptr;
    if (AppRouter* router = appRouterOf(context)) area = router->rootNavigator();
    QPointer<DraftBoxScreen> guarded(screen);
    screen->m_overlay = PlainPageOverlay::installOnLayer(screen, root, area, [guarded] {
        if (guarded) guarded->closeBox();
    });
    // This copy keeps the completer, the sender of the awaited signal, alive after the page is
    // deleted. isCompleted is asked first because a signal already emitted would never arrive.
    const std::shared_ptr<RoutePageCompleter> completer = screen->m_completer;
    if (!completer->isCompleted()) co_await qCoro(completer.get(), &RoutePageCompleter::completed);
}

void DraftBoxScreen::closeBox()
{
    if (m_closed) return;
    // Set before the steps below, so a call that comes back here while they run returns at the
    // guard above.
    m_closed = true;
    if (m_overlay) m_overlay->release();
    hide();
    // Deletion is deferred because the call may come from a signal of the page's own back button,
    // which must not be destroyed while it is still emitting.
    deleteLater();
    m_completer->complete(QVariant());
}

// Closes the box for a pop request; the value passed is dropped since the page has no result.
// False tells the caller that it was closed already.
bool DraftBoxScreen::popWith(const QVariant&)
{
    if (m_closed) return false;
    closeBox();
    return true;
}

// Decides from a draft's type and id which editor can continue it. Type "forum_post" with id "12"
// targets forum 12; "forum_comment" with "12/345" targets post 345 in forum 12; "forum_create"
// needs the id "new". Other combinations, such as a comment id without a slash or a number of 19
// digits, get the default target.
DraftBoxScreen::OpenTarget DraftBoxScreen::openTargetOf(const DraftRecord& record)
{
    static const QRegularExpression forum(QStringLiteral("^[0-9]{1,18}$"));
    static const QRegularExpression comment(QStringLiteral("^([0-9]{1,18})/([0-9]{1,18})$"));
    if (record.type == u"forum_post" && forum.match(record.id).hasMatch())
        return {OpenTarget::Kind::post, record.id, QString()};
    if (record.type == u"forum_comment") {
        const QRegularExpressionMatch match = comment.match(record.id);
        if (match.hasMatch()) return {OpenTarget::Kind::comment, match.captured(1), match.captured(2)};
    }
    if (record.type == u"forum_create" && record.id == u"new") return {OpenTarget::Kind::createForum, {}, {}};
    return {};
}

// Without a title the first line of the content stands in: "Hello\nWorld" gives "Hello". Content
// that begins with a blank line has an empty first line and falls back to the page title.
QString DraftBoxScreen::headingOf(const DraftRecord& record, const AppLocalizations& l10n)
{
    const QString title = record.title();
    if (!title.isEmpty()) return title;
    const QString firstLine = record.content().section(u'\n', 0, 0).trimmed();
    if (!firstLine.isEmpty()) return firstLine;
    return l10n.draftBoxTitle();
}

QString DraftBoxScreen::previewOf(const DraftRecord& record)
{
    // An untitled draft already lends its content to the heading, so it gets no preview that would
    // repeat it.
    return record.title().isEmpty() ? QString() : record.content();
}

QStringList DraftBoxScreen::chipsOf(const DraftRecord& record, const AppLocalizations& l10n)
{
    QStringList chips;
    // A draft without an update time gets no time chip, and one without attachments no attachment
    // chip, so the list can be empty and buildTile then leaves out the row.
    if (record.updatedAt)
        chips << l10n.draftBoxUpdated(record.updatedAt->toLocalTime().toString(QStringLiteral("MM/dd HH:mm")));
    const qsizetype count = record.attachments().size();
    if (count == 1)
        chips << l10n.draftBoxOneAttachment();
    else if (count > 1)
        chips << l10n.draftBoxAttachments(QString::number(count));
    return chips;
}

DraftBoxScreen::State DraftBoxScreen::state() const
{
    // A list that was never loaded counts as empty, the same as one loaded with no drafts.
    return LoadStateBody::stateFor(m_loading, m_error.has_value(), !m_drafts || m_drafts->isEmpty());
}

void DraftBoxScreen::showState()
{
    m_body->setState(state());
}

QList<QWidget*> DraftBoxScreen::tiles() const
{
    QList<QWidget*> found;
    for (int i = 0; i < m_rows->count(); ++i) {
        // The trailing stretch is a layout item without a widget, hence the null check.
        QWidget* widget = m_rows->itemAt(i)->widget();
        if (widget && widget->objectName() == u"draftBoxTile") found << widget;
    }
    return found;
}

QCoro::Task<> DraftBoxScreen::load()
{
    // Each call takes a new number. If load 2 starts while load 1 is waiting, load 1 finds 1 != 2
    // on its return and leaves without changing the state or emitting loaded; m_loading stays true
    // until load 2 ends.
    const quint64 seq = ++m_loadSeq;
    m_loading = true;
    m_error.reset();
    showState();
    try {
        const QList<DraftRecord> drafts = co_await whileAlive(this, DraftService::instance().listDrafts());
        if (m_closed || seq != m_loadSeq) co_return;
        m_drafts = drafts;
        m_loading = false;
    } catch (const std::exception& e) {
        // Logged before the check below, so the failure of an overtaken load is recorded too,
        // though it does not reach the page.
        qCCritical(lcDraftBox).noquote() << "Failed to load drafts" << e.what();
        if (m_closed || seq != m_loadSeq) co_return;
        m_loading = false;
        // m_drafts is left alone on failure, so the tiles are rebuilt from the last list that did
        // load, while the recorded error goes into the choice of view.
        m_error = QStringLiteral("loadFailed");
    }
    rebuildList();
    showState();
    Q_EMIT loaded();
}

void DraftBoxScreen::rebuildList()
{
    clearLayoutItems(m_rows, 1);
    if (!m_drafts) return;
    for (const DraftRecord& record : std::as_const(*m_drafts)) {
        QWidget* tile = buildTile(record, m_listHost);
        m_rows->insertWidget(m_rows->count() - 1, tile);
        tile->show(); // at once, not on the next turn of the loop
    }
}

QWidget* DraftBoxScreen::buildTile(const DraftRecord& record, QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QPointer<DraftBoxScreen> self(this);
    auto* tile = new ClickableFrame(
        [self, record] {
            if (self) self->openDraft(record);
        },
        parent);
    tile->setObjectName(QStringLiteral("draftBoxTile"));
    tile->setProperty("draftType", record.type);
    tile->setProperty("draftId", record.id);
    tile->setAttribute(Qt::WA_StyledBackground);
    // The selector names the tile itself, so the background and rounded corners are not inherited
    // by the labels and the button inside it.
    tile->setStyleSheet(QStringLiteral("#draftBoxTile { background: %1; border-radius: 12px; }")
                            .arg(KitStyle::color(this, KitRole::surfaceContainerLow).name()));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(14, 12, 6, 12);
    row->setSpacing(12);

    auto* icon = new KitIcon(kitGlyphIcon(KitGlyph::draft, KitRole::primary), 24, KitRole::primary, tile);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* heading = new DraftBoxClampedLabel(headingOf(record, l10n), kDraftBoxMaxLines, tile);
    heading->setObjectName(QStringLiteral("draftBoxHeading"));
    QFont strong = heading->font();
    strong.setWeight(QFont::DemiBold);
    strong.setPointSizeF(strong.pointSizeF() * 1.05);
    heading->setFont(strong);
    texts->addWidget(heading);
    const QString preview = previewOf(record);
    if (!preview.isEmpty()) {
        auto* body = new DraftBoxClampedLabel(preview, kDraftBoxMaxLines, tile);
        body->setObjectName(QStringLiteral("draftBoxPreview"));
        QPalette muted = body->palette();
        muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
        body->setPalette(muted);
        texts->addWidget(body);
    }
    const QStringList chips = chipsOf(record, l10n);
    if (!chips.isEmpty()) {
        auto* chipRow = new QHBoxLayout();
        chipRow->setSpacing(6);
        for (const QString& chip : chips)
            chipRow->addWidget(draftBoxChip(chip, tile));
        chipRow->addStretch(1);
        texts->addLayout(chipRow);
    }
    row->addLayout(texts, 1);

    auto* menuButton = new QToolButton(tile);
    menuButton->setObjectName(QStringLiteral("draftBoxMenu"));
    menuButton->setAutoRaise(true);
    menuButton->setIcon(kitGlyphIcon(KitGlyph::moreVert, KitRole::onSurfaceVariant));
    menuButton->setToolTip(l10n.draftBoxDelete());
    menuButton->setAccessibleName(l10n.draftBoxDelete());
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // An InstantPopup button with a menu normally draws a small arrow; it is hidden so that only
    // the three-dot icon shows.
    menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(menuButton);
    QAction* remove = menu->addAction(kitGlyphIcon(KitGlyph::deleteOutline, KitRole::error), l10n.draftBoxDelete());
    remove->setObjectName(QStringLiteral("draftBoxDeleteAction"));
    remove->setData(QStringLiteral("delete"));
    connect(remove, &QAction::triggered, this, [self, record] {
        if (self) self->confirmDelete(record);
    });
    menuButton->setMenu(menu);
    row->addWidget(menuButton, 0, Qt::AlignTop);
    return tile;
}

// Opens the editor that fits the draft and reloads the list if something was published or created.
// The record is taken by value, as the coroutine must keep it across its waits, during which the
// tile that passed it may be deleted.
QCoro::Task<> DraftBoxScreen::openDraft(DraftRecord record)
{
    const OpenTarget target = openTargetOf(record);
    bool reload = false;
    switch (target.kind) {
    case OpenTarget::Kind::post: {
        if (!m_compose) co_return;
        const std::optional<bool> published = co_await whileAlive(this, m_compose(this, target.forumId, {}));
        // An editor closed without an answer counts as not published, so the list stays as it is.
        reload = published.value_or(false);
        break;
    }
    case OpenTarget::Kind::comment: {
        if (!m_compose) co_return;
        // A comment draft opens the same composer as a post, told through the options that it
        // replies to a post: "12/345" passes forum 12 and post 345.
        ForumComposeOptions options;
        options.isReply = true;
        options.postId = target.postId;
        const std::optional<bool> published = co_await whileAlive(this, m_compose(this, target.forumId, options));
        reload = published.value_or(false);
        break;
    }
    case OpenTarget::Kind::createForum:
        reload = co_await whileAlive(this, showCreateForumDialog(this));
        break;
    case OpenTarget::Kind::none:
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).draftBoxCannotOpen());
        // No editor was opened, so this path ends without draftEditorClosed, as do the two above
        // that lack a compose function.
        co_return;
    }
    // The box may have been closed while the editor was open; then there is nobody to notify and
    // no list to reload.
    if (m_closed) co_return;
    Q_EMIT draftEditorClosed();
    if (reload) co_await whileAlive(this, load());
}

// Asks first, then deletes and reloads. deleteFinished is emitted after a cancelled question and a
// failed delete as well, so it marks the end of the attempt and not its success; only a box closed
// meanwhile ends without it.
QCoro::Task<> DraftBoxScreen::confirmDelete(DraftRecord record)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.actions = {{l10n.draftBoxCancel(), false, false, false}, {l10n.draftBoxOk(), true, true, true}};
    const std::optional<bool> answer = co_await whileAlive(
        this, showOrvaneInfoDialog<bool>(this, l10n.draftBoxDeleteQuestion(), l10n.draftBoxDelete(), options));
    if (m_closed) co_return;
    if (answer.value_or(false)) {
        try {
            co_await whileAlive(this, DraftService::instance().clearDraft(record.type, record.id));
        } catch (const std::exception& e) {
            // A failed delete is only logged. The reload below follows in either case, so the
            // tiles show what the draft service still holds.
            qCWarning(lcDraftBox).noquote() << "DraftBoxScreen: failed to delete a draft" << e.what();
        }
        if (m_closed) co_return;
        co_await whileAlive(this, load());
    }
    Q_EMIT deleteFinished();
}
