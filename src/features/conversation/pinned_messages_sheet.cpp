/*
 * Lists the pins as tiles and completes them while the sheet is open. The messages already loaded
 * in the room are used first; a coroutine then awaits one lookup per missing message and rebuilds
 * the list after each one found. m_messagesByMid carries the results from that loop to rebuild().
 * open() wires closing in both directions: the body asks the frame to dismiss, and the frame's
 * closed signal sets m_closed, which ends the loop.
 */
#include "features/conversation/pinned_messages_sheet.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "features/conversation/pinned_message_tile.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/sheet_scaffold.h"

#include <QFrame>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcPinnedSheet, "PinnedMessagesSheet")

PinnedMessagesSheet::PinnedMessagesSheet(Params params, QWidget* parent) : QWidget(parent), m_params(std::move(params))
{
    setObjectName(QStringLiteral("pinnedMessagesSheet"));
    // Clearing the callback here settles the permission once; rebuild() then only has to test
    // onUnpin.
    if (!m_params.canUnpin) m_params.onUnpin = nullptr;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (m_params.pins.isEmpty()) {
        const AppLocalizations& l10n = AppLocalizations::forContext(parent);
        column->addStretch(1);
        auto* icon = new QLabel(this);
        QColor faded = KitStyle::color(this, KitRole::onSurface);
        faded.setAlphaF(0.4);
        icon->setPixmap(kitGlyphIcon(KitGlyph::pushPin, faded, 48).pixmap(48, 48));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        column->addSpacing(16);
        auto* empty = new QLabel(l10n.convPinnedSheetEmpty(), this);
        empty->setObjectName(QStringLiteral("pinnedSheetEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        QFont font = empty->font();
        font.setPixelSize(16);
        empty->setFont(font);
        column->addWidget(empty);
        column->addStretch(1);
        // Nothing needs looking up. m_list stays null on this path, which rebuild() checks for.
        m_resolved = true;
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget(scroll);
    m_list = new QVBoxLayout(host);
    m_list->setContentsMargins(0, 8, 0, 8);
    m_list->setSpacing(0);
    scroll->setWidget(host);
    column->addWidget(scroll, 1);
    // A QCoro task starts running at once, so the first tiles exist when the constructor returns.
    // The list layout must therefore be ready before this call.
    seedAndResolve();
}

SheetScaffold* PinnedMessagesSheet::open(QWidget* anchor, Params params)
{
    if (!anchor) return nullptr;
    const AppLocalizations& l10n = AppLocalizations::forContext(anchor);
    auto* sheet = new SheetScaffold(l10n.convPinnedSheetTitle(), 0.7, anchor);
    sheet->setObjectName(QStringLiteral("pinnedMessagesSheetFrame"));
    auto* body = new PinnedMessagesSheet(std::move(params), sheet);
    // Held weakly because the callback is stored in the body and the frame may be gone when it
    // runs.
    QPointer<SheetScaffold> frame(sheet);
    body->setOnClose([frame] {
        if (frame) frame->dismiss();
    });
    QObject::connect(sheet, &SheetScaffold::closed, body, &PinnedMessagesSheet::markClosed);
    sheet->setBody(body);
    if (!sheet->open(anchor)) {
        sheet->deleteLater();
        return nullptr;
    }
    return sheet;
}

QCoro::Task<> PinnedMessagesSheet::seedAndResolve()
{
    const QString roomId = m_params.roomId;
    for (const ChatMessage& message : ChatDataService::instance().history().getMessages(roomId)) {
        // A message without a mid cannot be matched to a pin.
        if (message.mid) m_messagesByMid.insert(*message.mid, message);
    }
    // Shows all pins immediately; those whose message is still unknown show its id.
    rebuild();
    // The loop walks its own copy, so it does not depend on the member across a suspension.
    const QList<PinnedMessage> pins = m_params.pins;
    for (const PinnedMessage& pin : pins) {
        if (m_closed) co_return;
        if (m_messagesByMid.contains(pin.messageId)) continue;
        std::optional<ChatMessage> found;
        // A failed lookup is logged and costs only its own pin: the tile keeps showing the id and
        // the loop goes on.
        try {
            found = co_await whileAlive(this,
                                        ChatDataService::instance().history().findMessageByMid(roomId, pin.messageId));
        } catch (const std::exception& e) {
            qCWarning(lcPinnedSheet) << "pinned message lookup failed:" << e.what();
        }
        // The sheet may have closed during the wait. Leaving here keeps m_resolved false.
        if (m_closed) co_return;
        if (found && !m_messagesByMid.contains(pin.messageId)) {
            m_messagesByMid.insert(pin.messageId, *found);
            // With five pins, three loaded and two found later, the list is built three times.
            rebuild();
        }
    }
    m_resolved = true;
}

void PinnedMessagesSheet::rebuild()
{
    if (!m_list) return;
    // takeAt() hands over the item, so it is deleted here; the trailing stretch is an item without
    // a widget.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    m_tiles.clear();
    QPointer<PinnedMessagesSheet> self(this);
    for (const PinnedMessage& pin : std::as_const(m_params.pins)) {
        std::optional<ChatMessage> message;
        if (const auto it = m_messagesByMid.constFind(pin.messageId); it != m_messagesByMid.constEnd()) message = *it;
        std::optional<QString> pinner;
        // Profiles are looked up by "U" and the number, so uid 42 becomes "U42". An unknown user
        // leaves the name unset, and the tile hides its footer.
        if (const std::optional<UserProfile> user =
                ChatDataService::instance().users().get(QStringLiteral("U") + QString::number(pin.pinnedByUid)))
            pinner = user->username;
        // Copied because the callbacks outlive the loop's reference to the pin.
        const qint64 messageId = pin.messageId;
        const qint64 pinId = pin.pinId;
        auto onTap = [self, messageId] {
            if (!self || self->m_closed) return;
            // Set before closing, so a second tap does not jump again and a running lookup stops.
            self->m_closed = true;
            // The jump runs after the sheet went: the tile is deleted with it.
            const auto jump = self->m_params.onJump;
            if (self->m_onClose) self->m_onClose();
            if (jump) jump(messageId);
        };
        std::function<void()> onUnpin;
        if (m_params.onUnpin) {
            onUnpin = [self, pinId] {
                if (self && self->m_params.onUnpin) self->m_params.onUnpin(pinId);
            };
        }
        auto* tile = new PinnedMessageTile(pin, message, pinner, std::move(onTap), std::move(onUnpin), this);
        m_tiles.append(tile);
        m_list->addWidget(tile);
    }
    // Keeps a short list at the top instead of spreading the tiles over the height.
    m_list->addStretch(1);
}
