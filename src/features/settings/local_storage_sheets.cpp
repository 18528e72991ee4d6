/*
 * Builds the bodies of two sheets as plain widgets: the confirmation before a database reset and
 * the list of conversations with their sizes. Neither reads nor changes storage. The caller passes
 * the figures in, and a tap comes back through a callback, so the caller does the deleting and
 * refreshes what is shown. The texts are fixed when the widgets are built, so new figures need a
 * new body.
 */
#include "features/settings/local_storage_sheets.h"

#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "ui/divider_line.h"
#include "ui/hold_to_confirm_button.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

DatabaseResetSheet::DatabaseResetSheet(qint64 roomCount, qint64 messageCount, const QString& databaseSize,
                                       std::function<void()> onConfirm, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);
    // The counts become plain digits without grouping, so 12345 reads "12345". The database size
    // comes in as finished text and is inserted as it is.
    for (const QString& line :
         {l10n.localStorageRooms(QString::number(roomCount)), l10n.localStorageMessages(QString::number(messageCount)),
          l10n.localStorageDatabaseSize(databaseSize)}) {
        auto* label = new QLabel(line, this);
        label->setObjectName(QStringLiteral("resetSheetFigure"));
        column->addWidget(label);
    }
    column->addSpacing(8);
    // The press has to last 1500 ms before it counts, so a stray tap deletes nothing. The callback
    // is moved into the button and the parameter must not be used after this.
    m_hold =
        new HoldToConfirmButton(l10n.localStorageReset(), std::move(onConfirm), std::chrono::milliseconds(1500), this);
    m_hold->setObjectName(QStringLiteral("resetSheetHold"));
    column->addWidget(m_hold);
    auto* cancel = new KitButton(KitButton::Kind::text, l10n.localStorageResetCancel(), false, this);
    cancel->setObjectName(QStringLiteral("resetSheetCancel"));
    cancel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The lambda owns the callback, since the constructor's parameter is gone by the time of a
    // click. It is called without a check, so an empty function would throw here.
    connect(cancel, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] { onCancel(); });
    column->addWidget(cancel);
}

// Returns a widget without a parent, which the caller must take over: a bare label when there are
// no rooms, otherwise a scroll area around the rows.
QWidget* buildChatStorageList(const QList<RoomStorageStats>& stats, const QHash<QString, QString>& names,
                              const std::function<void(const QString& roomId)>& onDelete)
{
    const AppLocalizations& l10n = AppLocalizations::forContext();
    if (stats.isEmpty()) {
        auto* empty = new QLabel(l10n.localStorageNoMessages());
        empty->setObjectName(QStringLiteral("chatStorageEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(120);
        return empty;
    }
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("chatStorageList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Dividers go between rows and not above the first: three rooms give two lines.
    bool first = true;
    for (const RoomStorageStats& room : stats) {
        if (!first) {
            auto* line = dividerLine(list);
            column->addWidget(line);
        }
        first = false;
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("chatStorageRow"));
        // Keeps the room id on the row itself, because the title may show a name instead.
        row->setProperty("roomId", room.roomId);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 8, 8, 8);
        line->setSpacing(12);
        auto* icon = new QLabel(row);
        icon->setPixmap(kitGlyphIcon(KitGlyph::chatBubble, KitRole::primary).pixmap(24, 24));
        line->addWidget(icon);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        // The id stands in when the hash has no entry for the room. An entry with an empty name
        // counts as present and gives an empty title.
        auto* title = new QLabel(names.value(room.roomId, room.roomId), row);
        title->setObjectName(QStringLiteral("chatStorageTitle"));
        auto* subtitle =
            new QLabel(l10n.localStorageRoomStats(QString::number(room.messages), formatBytes(room.bytes, true)), row);
        subtitle->setObjectName(QStringLiteral("chatStorageSubtitle"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("chatStorageDelete"));
        remove->setAutoRaise(true);
        remove->setIcon(kitGlyphIcon(KitGlyph::deleteOutline, KitRole::error));
        remove->setToolTip(l10n.localStorageClear());
        remove->setAccessibleName(l10n.localStorageClear());
        // Copies the id, because the loop variable refers into the caller's list, which may be
        // gone when the button is clicked. The callback is copied into the lambda for the same
        // reason. The click leaves the row in place.
        const QString roomId = room.roomId;
        QObject::connect(remove, &QToolButton::clicked, row, [onDelete, roomId] { onDelete(roomId); });
        line->addWidget(remove);
        column->addWidget(row);
    }
    // Takes up the spare height so that a few rows stay at the top instead of spreading out.
    column->addStretch(1);
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the list follow the width of the viewport. The list is handed over after its layout is
    // filled, and the scroll area then owns it.
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    return scroll;
}
