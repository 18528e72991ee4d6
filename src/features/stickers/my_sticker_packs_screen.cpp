/*
 * Shows the packs the user created and keeps that list in step with the server. Opening the page,
 * retrying, pulling, creating a pack and closing the editor all go through load(), which fetches
 * the whole list again and rebuilds the cards. The visible page follows from the loading flag, the
 * failed flag and whether the list is empty, so a change to any of them must be followed by
 * showState(). Overlapping loads are told apart by a counter, and only the latest may change the
 * page.
 */
#include "features/stickers/my_sticker_packs_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/stickers/sticker_pack_card.h"
#include "features/stickers/sticker_pack_create_dialog.h"
#include "features/stickers/sticker_pack_editor_screen.h"
#include "session/auth_state.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/layout_items.h"
#include "ui/page_title_bar.h"
#include "ui/pull_to_refresh.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcMyStickerPacks, "MyStickerPacksScreen")

MyStickerPacksScreen::MyStickerPacksScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("myStickerPacksScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Not a column of boxes: the router lays its back control over the top
    // left corner, where the title bar leaves room for it.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto* bar = new PageTitleBar(l10n.accountMyStickerPacks(), PageTitleBar::Back::router, QString(), this);
    bar->titleLabel()->setObjectName(QStringLiteral("myStickerPacksTitle"));
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("myStickerPacksAdd"));
    m_add->setAutoRaise(true);
    m_add->setIcon(kitGlyphIcon(KitGlyph::add, KitRole::primary));
    m_add->setIconSize(QSize(24, 24));
    m_add->setToolTip(l10n.stickerPacksCreate());
    m_add->setAccessibleName(l10n.stickerPacksCreate());
    connect(m_add, &QToolButton::clicked, this, [this] { create(); });
    bar->addTrailing(m_add);
    grid->addWidget(bar, 0, 0);

    // Retry starts a fresh load, and the coroutine runs on without anyone waiting for its task.
    m_errorState = new ErrorState(
        l10n.stickerPacksLoadFailed(), QString(), [this] { load(); }, l10n.stickerPacksRetry());
    m_errorState->setObjectName(QStringLiteral("myStickerPacksError"));

    m_emptyCreate = new KitButton(KitButton::Kind::tonal, l10n.stickerPacksCreate());
    m_emptyCreate->setObjectName(QStringLiteral("myStickerPacksEmptyCreate"));
    m_emptyCreate->setLeadingIcon(kitGlyphIcon(KitGlyph::add, KitRole::onSecondaryContainer));
    connect(m_emptyCreate, &QAbstractButton::clicked, this, [this] { create(); });
    QColor iconColour = KitStyle::color(this, KitRole::onSurfaceVariant);
    iconColour.setAlphaF(0.4);
    m_emptyState = new EmptyState({kitGlyphIcon(KitGlyph::sentimentSatisfied, iconColour, 64), l10n.stickerPacksEmpty(),
                                   QString(), m_emptyCreate, false, true});
    m_emptyState->setObjectName(QStringLiteral("myStickerPacksEmpty"));
    // The pull callback is stored in the refresh wrappers, so it holds a guarded pointer and does
    // nothing once the page is gone.
    QPointer<MyStickerPacksScreen> self(this);
    const auto pull = [self]() -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->load());
    };

    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_listHost = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(16, 16, 16, 16);
    m_listLayout->setSpacing(8);
    // This stretch must remain the last item: it keeps a short list at the top, and rebuildList()
    // inserts the cards in front of it.
    m_listLayout->addStretch(1);
    scroll->setWidget(m_listHost);
    // The empty page and the list each get a pull wrapper of their own, both running the same
    // callback. The loading and error pages have none.
    m_body = new LoadStateBody({new InlineLoadingIndicator(24, 24), m_errorState,
                                new PullToRefresh(m_emptyState, pull, false), new PullToRefresh(scroll, pull, false)},
                               this);
    grid->addWidget(m_body, 1, 0);
    grid->setRowStretch(1, 1);
    // These two come last because both need the body, and load() runs at once up to its first
    // wait. Without a signed-in user it even finishes here, inside the constructor.
    showState();
    load();
}

MyStickerPacksScreen::State MyStickerPacksScreen::state() const
{
    return LoadStateBody::stateFor(m_loading, m_failed, m_packs.isEmpty());
}

QList<StickerPackCard*> MyStickerPacksScreen::cards() const
{
    QList<StickerPackCard*> cards;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        // The closing stretch has no widget, so the cast yields null and it is skipped.
        if (auto* card = qobject_cast<StickerPackCard*>(m_listLayout->itemAt(i)->widget())) cards.append(card);
    }
    return cards;
}

void MyStickerPacksScreen::showState()
{
    m_body->setState(state());
}

void MyStickerPacksScreen::rebuildList()
{
    // The cards are replaced, not updated, so pointers obtained from cards() do not outlast a
    // reload.
    clearLayoutItems(m_listLayout, 1);
    for (const StickerPack& pack : std::as_const(m_packs)) {
        auto* card = new StickerPackCard(pack, m_listHost);
        // The click handler keeps the id instead of the pack, because m_packs may be replaced
        // before the click. The search then passes on the current record, and does nothing if the
        // id is no longer listed.
        const QString id = pack.id;
        connect(card, &StickerPackCard::activated, this, [this, id] {
            for (const StickerPack& shown : std::as_const(m_packs)) {
                if (shown.id == id) {
                    openEditor(shown);
                    return;
                }
            }
        });
        // Inserting just before the stretch keeps the server's order: the first pack goes to index
        // 0, the second to index 1.
        m_listLayout->insertWidget(m_listLayout->count() - 1, card);
    }
}

QCoro::Task<> MyStickerPacksScreen::load()
{
    // Each load takes the next number. If load 1 is still waiting when load 2 starts, the counter
    // is 2, so the answer to load 1 is dropped without touching the list or emitting loadFinished.
    const quint64 generation = ++m_loadGeneration;
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    // Missing credentials count as a failed load. The counter has already moved on, so an earlier
    // request still under way cannot overwrite this result.
    if (!uid || !password) {
        m_loading = false;
        m_failed = true;
        showState();
        Q_EMIT loadFinished();
        co_return;
    }
    m_loading = true;
    // Has to be cleared here, as the success branch below does not reset it.
    m_failed = false;
    showState();
    const ApiResult<QList<StickerPack>> packs =
        co_await whileAlive(this, OvApiClient::instance().stickers().getCreatedStickerPacks(*uid, *password));
    // Logged before the counter is compared, so failures of outdated loads appear in the log too.
    if (!packs.ok())
        qCWarning(lcMyStickerPacks) << "My sticker packs load failed" << qUtf8Printable(packs.error().message);
    // A later load owns the page.
    if (generation != m_loadGeneration) co_return;
    m_loading = false;
    if (packs.ok()) {
        m_packs = *packs;
        rebuildList();
    } else {
        // The packs and cards of the last successful load are kept; only the flag changes.
        m_failed = true;
    }
    showState();
    Q_EMIT loadFinished();
}

QCoro::Task<> MyStickerPacksScreen::create()
{
    const std::optional<StickerPackDraft> draft = co_await whileAlive(this, StickerPackCreateDialog::ask(this));
    // An empty draft means there is nothing to create, so neither request nor reload follows.
    if (!draft) co_return;
    // Read after the dialog has closed, since the session may have changed while it was open.
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    // The answer is not looked at: a refused pack is simply missing from the reload.
    const std::optional<OvJson> created =
        co_await whileAlive(this, OvApiClient::instance().stickers().createStickerPack(
                                      *uid, *password, draft->name, draft->prefix, draft->description));
    Q_UNUSED(created)
    co_await whileAlive(this, load());
}

StickerPackEditorScreen* MyStickerPacksScreen::openEditor(const StickerPack& pack)
{
    // One editor at a time: while one exists it is returned and the pack passed in is ignored. The
    // pointer clears itself when the editor is deleted, which lets the next one open.
    if (m_editor) return m_editor;
    m_editor = StickerPackEditorScreen::open(pack, this);
    QPointer<MyStickerPacksScreen> self(this);
    connect(m_editor, &StickerPackEditorScreen::closed, this, [self] {
        // Reloads on every close, whether or not the pack was edited.
        if (self) self->load();
    });
    return m_editor;
}
