/*
 * Shows a scrollable list of blocked users and lifts blocks through functions the owner passes in.
 * Rows are not updated in place: m_uids and m_unblocking hold the state, and rebuild() makes the
 * rows again from them. unblockRow() sets m_unblocking, rebuilds, awaits the owner's function,
 * updates the state, rebuilds once more and then emits unblockFinished(). A new change to the
 * state must likewise be followed by rebuild().
 */
#include "features/people/blocked_users_sheet.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/people/profile_picture_widget.h"
#include "ui/clickable_frame.h"
#include "ui/empty_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/layout_items.h"
#include "ui/orvane_snackbar_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

BlockedUsersSheet::BlockedUsersSheet(QList<qint64> uids, QHash<qint64, std::optional<UserProfile>> profiles,
                                     NameFor nameFor, Unblock unblock, Open open, QWidget* parent)
    : QWidget(parent), m_uids(std::move(uids)), m_profiles(std::move(profiles)), m_nameFor(std::move(nameFor)),
      m_unblock(std::move(unblock)), m_open(std::move(open))
{
    setObjectName(QStringLiteral("blockedUsersSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* host = new QWidget(scroll);
    m_rows = new QVBoxLayout(host);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // Has to stay the last item: it pushes a short list to the top, and rebuild() inserts in front
    // of it.
    m_rows->addStretch(1);
    scroll->setWidget(host);
    column->addWidget(scroll);
    rebuild();
}

void BlockedUsersSheet::rebuild()
{
    clearLayoutItems(m_rows, 1);
    QWidget* host = m_rows->parentWidget();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (m_uids.isEmpty()) {
        m_rows->insertWidget(0, new EmptyState({kitGlyphIcon(KitGlyph::block, KitRole::primary),
                                                l10n.friendsSectionNobodyBlocked(), QString(), nullptr, true, false},
                                               host));
        return;
    }
    QPointer<BlockedUsersSheet> self(this);
    for (const qint64 uid : std::as_const(m_uids)) {
        auto* row = new ClickableFrame(
            [self, uid] {
                // The row holds this as a plain function, not as a connection to the sheet, so it
                // checks for itself that the sheet still exists.
                if (self && self->m_open) self->m_open(uid);
            },
            host);
        row->setObjectName(QStringLiteral("blockedUsersRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 8, 16, 8);
        layout->setSpacing(12);
        // A uid missing from the hash gives an empty optional, the same as one stored without a
        // profile; both get a picture without an avatar.
        const std::optional<UserProfile> profile = m_profiles.value(uid);
        auto* picture = new ProfilePictureWidget(profile ? profile->avatar() : std::nullopt, 20, row);
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(picture);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        auto* name = new QLabel(m_nameFor ? m_nameFor(uid) : QString::number(uid), row);
        name->setTextFormat(Qt::PlainText);
        texts->addWidget(name);
        auto* handle = new QLabel(QStringLiteral("@U") + QString::number(uid), row);
        QPalette muted = handle->palette();
        muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
        handle->setPalette(muted);
        texts->addWidget(handle);
        layout->addLayout(texts, 1);
        // An empty m_unblocking equals no uid, so with nothing under way each row gets its button.
        if (m_unblocking == uid) {
            layout->addWidget(new InlineLoadingIndicator(20, 0, row));
        } else {
            auto* button = new KitButton(KitButton::Kind::text, l10n.friendsSectionUnblock(), false, row);
            button->setObjectName(QStringLiteral("blockedUsersUnblock"));
            connect(button, &KitButton::clicked, this, [this, uid] { unblockRow(uid); });
            layout->addWidget(button);
        }
        // With only the stretch there, count() is 1 and the first row goes to 0; the next goes to
        // 1, so rows keep the order of m_uids.
        m_rows->insertWidget(m_rows->count() - 1, row);
    }
}

// uid is a copy, since rebuild() discards the row whose click handler supplied it. A QCoro task
// starts at once and runs on unawaited, so the handler can drop it. Without an unblock function
// nothing happens and no signal comes.
QCoro::Task<> BlockedUsersSheet::unblockRow(qint64 uid)
{
    if (!m_unblock) co_return;
    m_unblocking = uid;
    rebuild();
    const bool ok = co_await whileAlive(this, m_unblock(uid));
    m_unblocking.reset();
    if (ok) m_uids.removeAll(uid);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (ok)
        OrvaneSnackbarService::instance().showSuccess(l10n.friendsSectionUnblocked());
    else
        OrvaneSnackbarService::instance().showError(l10n.convOperationFailed());
    rebuild();
    // Comes last, so a listener already sees the new uids() and an empty unblocking().
    Q_EMIT unblockFinished(uid, ok);
}
