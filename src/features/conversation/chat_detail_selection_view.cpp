/*
 * Shows a conversation's selection mode and carries out its actions. The room state decides what
 * is visible: each change notice runs refreshSelection, which swaps the header and composer for
 * the selection row and bar and hands the selected ids to the list. The exit button and Esc only
 * call the selection controller; the widgets here change once the state does. The bar's actions
 * are coroutines that hold a QPointer to this object, because it can be destroyed while a sheet, a
 * dialog or the clipboard is awaited.
 */
#include "features/conversation/chat_detail_selection_view.h"

#include "base/app_localizations.h"
#include "chat/chat_room_state.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/chat_selection_controller.h"
#include "features/conversation/forward_screen.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/room_selection_mode.h"
#include "ui/app_sheet.h"
#include "ui/clipboard_text.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The header and composer area must already be in the column, since the new widgets are placed by
// looking those two up. Palette, height and title font are copied once here, so later changes to
// the header do not reach the selection row.
ChatDetailSelectionView::ChatDetailSelectionView(ChatDetailController& room, const Parts& parts)
    : QObject(parts.view), m_room(room), m_parts(parts)
{
    QVBoxLayout* column = m_parts.column;
    QWidget* view = m_parts.view;
    const AppLocalizations& l10n = AppLocalizations::forContext(view);

    // The header's selection row: a close button and the count.
    m_selectionHeader = new QWidget(view);
    m_selectionHeader->setObjectName(QStringLiteral("chatSelectionHeader"));
    m_selectionHeader->setAutoFillBackground(true);
    m_selectionHeader->setPalette(m_parts.header->palette());
    m_selectionHeader->setFixedHeight(m_parts.header->height());
    auto* headerRow = new QHBoxLayout(m_selectionHeader);
    headerRow->setContentsMargins(8, 0, 8, 0);
    headerRow->setSpacing(12);
    m_exitSelection = new QToolButton(m_selectionHeader);
    m_exitSelection->setObjectName(QStringLiteral("exitSelection"));
    m_exitSelection->setAutoRaise(true);
    m_exitSelection->setFixedSize(36, 36);
    m_exitSelection->setIconSize(QSize(22, 22));
    m_exitSelection->setIcon(kitGlyphIcon(KitGlyph::close, KitRole::onSurface));
    m_exitSelection->setToolTip(l10n.selectExit());
    m_exitSelection->setAccessibleName(l10n.selectExit());
    ChatSelectionController* selection = m_room.selection();
    connect(m_exitSelection, &QToolButton::clicked, selection, &ChatSelectionController::exitSelection);
    m_selectionTitle = new QLabel(m_selectionHeader);
    m_selectionTitle->setObjectName(QStringLiteral("chatSelectionTitle"));
    m_selectionTitle->setTextFormat(Qt::PlainText);
    m_selectionTitle->setFont(m_parts.title->font());
    headerRow->addWidget(m_exitSelection);
    headerRow->addWidget(m_selectionTitle, 1);
    m_selectionHeader->hide();
    // With the header at index 0 the row goes to index 1. One of the two is hidden at any time, so
    // the row appears in the header's place.
    column->insertWidget(column->indexOf(m_parts.header) + 1, m_selectionHeader);

    // Below the typing line: the selection bar, then what it stands in for.
    m_selectionBar = new RoomSelectionMode(view);
    // The bar keeps these callbacks, so they check that this object still exists before using it.
    // The returned tasks are dropped; each coroutine runs on by itself.
    QPointer<ChatDetailSelectionView> self(this);
    m_selectionBar->setOnCopy([self] {
        if (self) self->copySelectedMessages();
    });
    m_selectionBar->setOnMergeForward([self] {
        if (self) self->mergeForwardSelected();
    });
    m_selectionBar->setOnForwardHere([self] {
        if (self) self->redirectToCurrentChat();
    });
    column->insertWidget(column->indexOf(m_parts.composerArea), m_selectionBar);

    // Esc leaves selection mode before it could leave the conversation.
    m_exitSelectionKey = new QShortcut(QKeySequence(Qt::Key_Escape), view);
    // The shortcut works only while the focus is in the view or one of its children, which is why
    // refreshSelection moves the focus to the list when the mode starts.
    m_exitSelectionKey->setContext(Qt::WidgetWithChildrenShortcut);
    m_exitSelectionKey->setEnabled(false);
    connect(m_exitSelectionKey, &QShortcut::activated, selection, &ChatSelectionController::exitSelection);
    connect(m_room.roomState(), &ChatRoomState::changed, this, &ChatDetailSelectionView::refreshSelection);
    // Brings the new widgets in line with the current state without waiting for its first change.
    refreshSelection();
}

// --- what the bar does -----------------------------------------------------------------

void ChatDetailSelectionView::refreshSelection()
{
    const ChatRoomUiState& state = m_room.roomState()->state();
    const bool mode = state.isSelectionMode;
    // Must be read before setSelection below: the bar's own mode serves as the previous state, and
    // comparing the two tells entering or leaving from a mere change of count.
    const bool wasOn = m_selectionBar->selectionMode();
    // Outside selection mode the count is 0 even if the state still holds ids.
    const int count = mode ? static_cast<int>(state.selectedMessageIds.size()) : 0;
    m_parts.list->listModel()->setSelection(mode, state.selectedMessageIds);
    m_selectionBar->setSelection(mode, count);
    m_selectionTitle->setText(RoomSelectionMode::titleFor(count));
    m_parts.header->setVisible(!mode);
    m_selectionHeader->setVisible(mode);
    m_parts.composerArea->setVisible(!mode);
    m_exitSelectionKey->setEnabled(mode);
    // Focus moves only on a switch of mode, so selecting a further message leaves it alone. The
    // input bar's visibility is tested after the composer area has been shown again; tested
    // earlier, it would still count as hidden.
    if (mode && !wasOn) {
        m_parts.list->setFocus(Qt::OtherFocusReason);
    } else if (!mode && wasOn && m_parts.inputBar->isVisible()) {
        m_parts.inputBar->field()->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<> ChatDetailSelectionView::copySelectedMessages()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(m_parts.view);
    OrvaneSnackbarService& snackbar = OrvaneSnackbarService::instance();
    // Lines are built before the first suspension, so a later change of selection does not alter
    // what is copied.
    const QStringList lines = ChatSelectionController::copyLinesOf(m_room.selection()->selectedMessages(), l10n);
    if (lines.isEmpty()) {
        snackbar.show(l10n.selectNothingToCopy(), SnackbarType::info);
        co_return;
    }
    QPointer<ChatDetailSelectionView> self(this);
    const QString text = lines.join(u'\n');
    const bool copied = co_await copyTextToClipboard(text);
    // The clipboard call may finish after the conversation is closed; then no result is announced.
    if (!self) co_return;
    if (copied)
        snackbar.show(l10n.selectCopied(), SnackbarType::info);
    else
        snackbar.show(l10n.selectCopyFailed(), SnackbarType::error);
}

QCoro::Task<bool> ChatDetailSelectionView::redirectSelected(QString recipientId, QString displayName)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(m_parts.view);
    // The plan is fixed before the question is asked, so the number shown and the ids sent agree
    // even if the selection changes while the dialog is open.
    const ChatSelectionController::MergePlan plan = m_room.selection()->planMergedForward();
    // The two tests are separate: a refusal text is shown whenever there is one, but only an empty
    // id list stops the forward.
    if (!plan.refusal.isEmpty()) OrvaneSnackbarService::instance().show(plan.refusal, SnackbarType::info);
    if (plan.mids.isEmpty()) co_return false;

    // The question names what is actually sent: the messages with a server id.
    QPointer<ChatDetailSelectionView> self(this);
    OrvaneDialogOptions<bool> options;
    options.actions = {OrvaneDialogAction<bool>{l10n.selectCancel(), false},
                       OrvaneDialogAction<bool>{l10n.selectConfirm(), true, true}};
    const QString question = l10n.selectMergeText(QString::number(plan.mids.size()), displayName);
    const QString title = l10n.selectMergeTitle();
    const std::optional<bool> answer = co_await showOrvaneInfoDialog<bool>(m_parts.view, question, title, options);
    // An empty answer means the dialog ended without a choice, and counts as a no.
    if (!self || !answer || !*answer) co_return false;
    co_return co_await m_room.selection()->sendMergedForward(recipientId, plan.mids);
}

QCoro::Task<> ChatDetailSelectionView::redirectToCurrentChat()
{
    // Without a loaded room there is no name for the question. Otherwise this takes the same path
    // as a picked target, confirmation included.
    if (!m_room.room()) co_return;
    const QString roomId = m_room.roomId();
    const QString name = m_room.room()->name;
    co_await redirectSelected(roomId, name);
}

QCoro::Task<> ChatDetailSelectionView::mergeForwardSelected()
{
    QPointer<ChatDetailSelectionView> self(this);
    const std::optional<MergeForwardTarget> target = co_await pickMergeForwardTarget();
    // Closing the picker without a choice ends here, before any plan is made.
    if (!self || !target) co_return;
    const QString id = target->id;
    const QString name = target->name;
    co_await self->redirectSelected(id, name);
}

QList<ChatDetailSelectionView::MergeForwardTarget> ChatDetailSelectionView::mergeForwardCandidates()
{
    // The same friends and groups, in the same order, as the forward screen lists.
    QList<MergeForwardTarget> candidates;
    for (const ForwardScreen::Target& target : ForwardScreen::allTargets())
        candidates << MergeForwardTarget{target.id, target.name};
    return candidates;
}

QCoro::Task<std::optional<ChatDetailSelectionView::MergeForwardTarget>>
ChatDetailSelectionView::pickMergeForwardTarget()
{
    const QList<MergeForwardTarget> candidates = mergeForwardCandidates();
    const QString title = AppLocalizations::forContext(m_parts.view).selectPickerTitle();
    // The builder holds its own copy of the candidates. The row number it returns is looked up in
    // the same snapshot below, so a friend list that changes meanwhile cannot shift the choice.
    const AppSheet::Builder builder = [candidates, title]() {
        auto* sheet = new SheetScaffold(title, 1.0);
        sheet->setObjectName(QStringLiteral("mergeForwardSheet"));
        auto* list = new QListWidget(sheet);
        list->setObjectName(QStringLiteral("mergeForwardTargets"));
        list->setFrameShape(QFrame::NoFrame);
        list->setIconSize(QSize(24, 24));
        list->setUniformItemSizes(true);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        for (const MergeForwardTarget& candidate : candidates) {
            // The leading G marks a group's room id, the same test dispatchFileSend uses to choose
            // the group call; here it only selects the icon.
            const bool group = candidate.id.startsWith(u'G');
            auto* item = new QListWidgetItem(kitGlyphIcon(group ? KitGlyph::group : KitGlyph::person, KitRole::primary),
                                             candidate.name, list);
            // This 48 must match the row height in the minimum height below: 3 rows give 3 * 48 +
            // 8 = 152, while 12 rows give 584 and are capped at 576, beyond which the list
            // scrolls.
            item->setSizeHint(QSize(0, 48));
            item->setToolTip(candidate.name);
        }
        // As tall as the rows (the sheet stops at the window's height).
        list->setMinimumHeight(std::min<int>(static_cast<int>(candidates.size()) * 48 + 8, 48 * 12));
        // The sheet is the connection's context, so the handler ends with it. The row number alone
        // is passed back as the result.
        QObject::connect(list, &QListWidget::itemClicked, sheet, [sheet, list](QListWidgetItem* item) {
            AppSheet::closeWith(sheet, QVariant(list->row(item)));
        });
        sheet->setBody(list);
        return sheet;
    };
    const std::optional<int> index = co_await showAppSheet<int>(m_parts.view, builder);
    // No result means the sheet was closed without a choice; the range test guards the lookup that
    // follows.
    if (!index || *index < 0 || *index >= candidates.size()) co_return std::nullopt;
    co_return candidates.at(*index);
}
