/*
 * Shows one sticker pack and lets the user change it, with m_pack as the single source of what is
 * on screen. The constructor builds the fixed frame once, and rebuild() fills the title, header
 * and rows from m_pack. Adding or deleting a sticker goes to the server first and then through
 * refresh(), which replaces m_pack and rebuilds. Reordering works the other way round: a drag ends
 * in reorder(), which changes m_pack and the rows at once and sends the order afterwards. The
 * coroutines check m_busy or isClosed() again after waiting, since the screen can change
 * meanwhile.
 */
#include "features/stickers/sticker_pack_editor_screen.h"

#include "api/localize_api_error.h"
#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/messages/stickers/sticker_patterns.h"
#include "features/stickers/sticker_pack_card.h"
#include "features/stickers/sticker_pack_item_row.h"
#include "models/api_error.h"
#include "session/auth_state.h"
#include "storage/file_dialogs.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/text_entry_dialog.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcStickerPackEditor, "StickerPackEditorScreen")

namespace {

constexpr int kEditorHeaderRadius = 16;

// A filled card of the given corner radius and fill role.
class EditorFilledCard : public QFrame
{
public:
    EditorFilledCard(int radius, KitRole fill, QWidget* parent) : QFrame(parent), m_radius(radius), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        // Only the role is stored; the colour is looked up at every paint.
        painter.fillPath(shape, KitStyle::color(this, m_fill));
    }

private:
    int m_radius;
    KitRole m_fill;
};

QLabel* editorMutedLabel(const QString& text, double scale, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text, because the pack's description is shown through this label too and must not be
    // read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    // Relative to the font the label starts with: at 10 pt a scale of 0.9 gives 9 pt.
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    label->setPalette(palette);
    return label;
}

// Sends the new order; its answer is not looked at (the screen keeps showing the
// order until the next reload).
QCoro::Task<> sendStickerOrder(qint64 uid, QString password, QString packId, QStringList ids)
{
    // The caller does not await this task, so the arguments are taken by value and live in the
    // coroutine until the reply is in. It holds no pointer to the screen.
    const bool accepted = co_await OvApiClient::instance().stickers().reorderStickerItems(uid, password, packId, ids);
    Q_UNUSED(accepted)
}

// How adding a sticker ended: well, with a plain failure, or refused by the
// server with a reply that says why.
struct StickerAddEnd {
    // True for both bad endings. When refusal is filled this is true as well, so a reader has to
    // look at refusal first to find the reason.
    bool failed = false;
    std::optional<OvJson> refusal;
};

// A refusing reply as the end of an add; nothing when the server agreed.
std::optional<StickerAddEnd> stickerAddRefusal(const std::optional<OvJson>& reply)
{
    // No reply at all is a plain failure, as there is no reason to show.
    if (!reply) return StickerAddEnd{true, std::nullopt};
    const auto success = reply->find("success");
    // Only an explicit false is a refusal. A reply without "success", or with one that is not a
    // boolean, passes as agreement: {"hash":"ab"} gives nothing, {"success":false} gives a refusal
    // that carries the whole reply.
    if (success == reply->end() || !success->is_boolean() || success->get<bool>()) return std::nullopt;
    return StickerAddEnd{true, *reply};
}

// Uploads the picture and makes it an item of the pack. A sticker the user
// added is created also when the editor has closed meanwhile.
QCoro::Task<StickerAddEnd> uploadAndCreateSticker(qint64 uid, QString password, QString packId, QString code,
                                                  QString fileName, QByteArray bytes)
{
    // Two requests in a fixed order: the upload answers with a hash, and that hash is what the new
    // item is created with. If the upload is refused, no item is requested.
    OvApiClient& client = OvApiClient::instance();
    const QString encoded = QString::fromLatin1(bytes.toBase64());
    const std::optional<OvJson> reply = co_await client.stickers().uploadStickerReply(uid, password, fileName, encoded);
    const std::optional<StickerAddEnd> uploadRefused = stickerAddRefusal(reply);
    if (uploadRefused) co_return *uploadRefused;
    // The hash may come as a JSON string or as a number; a number is turned into its JSON text, so
    // 1234 becomes "1234".
    std::optional<QString> hash;
    const auto value = reply->find("hash");
    if (value != reply->end() && value->is_string())
        hash = fromStd(value->get<std::string>());
    else if (value != reply->end() && value->is_number())
        hash = QString::fromStdString(value->dump());
    // An accepted upload without a usable hash is still a failure, because the item cannot be
    // created without one.
    if (!hash) co_return StickerAddEnd{true, std::nullopt};
    const std::optional<OvJson> created =
        co_await client.stickers().createStickerItem(uid, password, packId, code, *hash);
    const std::optional<StickerAddEnd> createRefused = stickerAddRefusal(created);
    if (createRefused) co_return *createRefused;
    co_return StickerAddEnd{};
}

} // namespace

QStringList StickerPackEditorScreen::pictureExtensions()
{
    // Bare suffixes without dots, split at the spaces; addSticker() hands this list to the file
    // dialog.
    return QString::fromLatin1("png jpg jpeg gif bmp svg tgs").split(u' ');
}

StickerPackEditorScreen* StickerPackEditorScreen::open(const StickerPack& pack, QWidget* host)
{
    auto* screen = new StickerPackEditorScreen(pack);
    screen->coverHost(host);
    return screen;
}

StickerPackEditorScreen::StickerPackEditorScreen(const StickerPack& pack, QWidget* parent)
    : PlainOverlayPage(parent), m_pack(pack)
{
    setObjectName(QStringLiteral("stickerPackEditorScreen"));
    setAutoFillBackground(true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new PageTitleBar(pack.name, PageTitleBar::Back::own, l10n.routeBack(), this);
    m_title = bar->titleLabel();
    m_title->setObjectName(QStringLiteral("stickerPackEditorTitle"));
    m_back = bar->backButton();
    m_back->setObjectName(QStringLiteral("stickerPackEditorBack"));
    connect(bar, &PageTitleBar::backClicked, this, &StickerPackEditorScreen::closePage);

    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("stickerPackAddSticker"));
    m_add->setAutoRaise(true);
    m_add->setIcon(kitGlyphIcon(KitGlyph::add, KitRole::primary));
    m_add->setIconSize(QSize(24, 24));
    m_add->setFixedSize(40, 40);
    m_add->setToolTip(l10n.stickerPacksAddSticker());
    m_add->setAccessibleName(l10n.stickerPacksAddSticker());
    connect(m_add, &QToolButton::clicked, this, [this] { addSticker(); });
    m_addSpinner = new InlineLoadingIndicator(20, 0, m_add);
    m_addSpinner->setObjectName(QStringLiteral("stickerPackAddSpinner"));
    // The spinner is a child of the button and centred in it: (40 - 20) / 2 = 10 on each axis.
    m_addSpinner->setGeometry(10, 10, 20, 20);
    m_addSpinner->hide();
    bar->addTrailing(m_add);

    m_deletePack = new QToolButton(this);
    m_deletePack->setObjectName(QStringLiteral("stickerPackDeletePack"));
    m_deletePack->setAutoRaise(true);
    m_deletePack->setIcon(kitGlyphIcon(KitGlyph::deleteOutline, KitRole::error));
    m_deletePack->setIconSize(QSize(24, 24));
    m_deletePack->setToolTip(l10n.stickerPacksDeletePack());
    m_deletePack->setAccessibleName(l10n.stickerPacksDeletePack());
    connect(m_deletePack, &QToolButton::clicked, this, [this] { deletePack(); });
    bar->addTrailing(m_deletePack);
    column->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);

    // m_header and m_rowsHost stay for the life of the screen; rebuildHeader() and rebuildRows()
    // only swap what lies in their layouts.
    m_header = new QWidget(content);
    m_headerSlot = new QVBoxLayout(m_header);
    m_headerSlot->setContentsMargins(16, 16, 16, 16);
    contentColumn->addWidget(m_header);

    m_count = new QLabel(content);
    m_count->setObjectName(QStringLiteral("stickerPackEditorCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setContentsMargins(20, 0, 20, 0);
    contentColumn->addWidget(m_count);
    contentColumn->addSpacing(8);

    m_empty = editorMutedLabel(l10n.stickerPacksEmpty(), 1.15, content);
    m_empty->setObjectName(QStringLiteral("stickerPackEditorEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(16, 48, 16, 48);
    contentColumn->addWidget(m_empty);

    m_rowsHost = new QWidget(content);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(16, 0, 16, 80);
    m_rows->setSpacing(8);
    contentColumn->addWidget(m_rowsHost);
    // Takes up the spare height, so a short list stays at the top of the scroll area.
    contentColumn->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // Has to come last: it uses the title, header slot, count, empty label and rows layout made
    // above.
    rebuild();
}

// Rows are read from the layout, so they come in the order of m_pack.stickers and an index here is
// also a sticker's index. Rows that were taken out but still wait for deletion are not in the
// list.
QList<StickerPackItemRow*> StickerPackEditorScreen::rows() const
{
    QList<StickerPackItemRow*> rows;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (auto* row = qobject_cast<StickerPackItemRow*>(m_rows->itemAt(i)->widget())) rows.append(row);
    }
    return rows;
}

void StickerPackEditorScreen::rebuild()
{
    m_title->setText(m_pack.name);
    rebuildHeader();
    rebuildRows();
}

void StickerPackEditorScreen::rebuildHeader()
{
    // takeAt() gives null once the layout is empty, which ends the loop. The layout item and its
    // widget are separate objects, so both have to be disposed of.
    while (QLayoutItem* item = m_headerSlot->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop; without hiding it first, the old card could still
            // show beside the new one.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    auto* card = new EditorFilledCard(kEditorHeaderRadius, KitRole::surfaceContainerHighest, m_header);
    card->setObjectName(QStringLiteral("stickerPackEditorHeader"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(16);
    row->addWidget(StickerPackCard::packIcon(m_pack, 56, 12, card), 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* name = new QLabel(m_pack.name, card);
    name->setObjectName(QStringLiteral("stickerPackEditorName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    QFont titleFont = name->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    titleFont.setWeight(QFont::Medium);
    name->setFont(titleFont);
    texts->addWidget(name);
    if (!m_pack.description.isEmpty()) {
        texts->addSpacing(4);
        auto* description = editorMutedLabel(m_pack.description, 0.9, card);
        description->setObjectName(QStringLiteral("stickerPackEditorDescription"));
        texts->addWidget(description);
    }
    texts->addSpacing(8);

    // The code prefix as a compact chip.
    auto* chip = new EditorFilledCard(8, KitRole::secondaryContainer, card);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(8, 4, 10, 4);
    chipRow->setSpacing(6);
    chipRow->addWidget(new KitIcon(kitGlyphIcon(KitGlyph::sell, KitRole::onSecondaryContainer), 16,
                                   KitRole::onSecondaryContainer, chip));
    // The prefix is shown between a colon and a plus sign: "cat" reads ":cat+".
    auto* prefix = new QLabel(QStringLiteral(":") + m_pack.prefix + QStringLiteral("+"), chip);
    prefix->setObjectName(QStringLiteral("stickerPackEditorPrefix"));
    prefix->setTextFormat(Qt::PlainText);
    QPalette chipPalette = prefix->palette();
    chipPalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSecondaryContainer));
    prefix->setPalette(chipPalette);
    chipRow->addWidget(prefix);
    auto* chipLine = new QHBoxLayout();
    chipLine->addWidget(chip);
    // The stretch keeps the chip as wide as its content instead of the whole column.
    chipLine->addStretch(1);
    texts->addLayout(chipLine);
    row->addLayout(texts, 1);
    m_headerSlot->addWidget(card);
}

void StickerPackEditorScreen::rebuildRows()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // The drag holds a bare pointer to a row that is about to go. A reload in the middle of a drag
    // therefore ends it, and later moves of the old row are ignored.
    m_drag.reset();
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater(); // it may be handling the release that led here
        }
        delete item;
    }
    m_count->setText(l10n.stickerPacksCount(QString::number(m_pack.stickers.size())));
    // The empty text and the rows take turns: exactly one of them is set visible.
    m_empty->setVisible(m_pack.stickers.isEmpty());
    m_rowsHost->setVisible(!m_pack.stickers.isEmpty());
    for (const StickerItem& item : std::as_const(m_pack.stickers)) {
        auto* row = new StickerPackItemRow(item, m_pack.prefix, m_rowsHost);
        // The id is copied for the handler, since item refers into m_pack.stickers, which a reload
        // replaces.
        const QString id = item.id;
        connect(row, &StickerPackItemRow::deleteRequested, this, [this, id] { deleteSticker(id); });
        connect(row, &StickerPackItemRow::dragStarted, this, [this, row](QPoint at) { startDrag(row, at); });
        connect(row, &StickerPackItemRow::dragMoved, this, [this, row](QPoint at) { moveDrag(row, at); });
        connect(row, &StickerPackItemRow::dragFinished, this, [this, row](QPoint at) { finishDrag(row, at); });
        m_rows->addWidget(row);
    }
}

// The row reports points in the coordinates of its parent, m_rowsHost, the same ones row->y()
// uses. The start position and the grab point are kept so that each later position is worked out
// from them and not from the previous move.
void StickerPackEditorScreen::startDrag(StickerPackItemRow* row, QPoint at)
{
    const int index = rows().indexOf(row);
    // A row that a rebuild has already taken out of the layout cannot start a drag.
    if (index < 0) return;
    m_drag = Drag{row, index, at, row->y()};
    // Raising changes only what is drawn on top; the order in the layout, and so every index,
    // stays as it is.
    row->raise();
    row->setLifted(true);
}

void StickerPackEditorScreen::moveDrag(StickerPackItemRow* row, QPoint at)
{
    if (!m_drag || m_drag->row != row) return;
    // The card keeps its distance to the pointer: taken at 180 with its top at 152, and the
    // pointer now at 100, its top goes to 152 + 100 - 180 = 72.
    const int top = m_drag->startY + at.y() - m_drag->grabbedAt.y();
    // Never below zero, because std::clamp needs its lower bound not to exceed the upper one.
    const int lowest = std::max(0, m_rowsHost->height() - row->height());
    // Only y changes, so the card slides up and down in its column.
    row->move(row->x(), std::clamp(top, 0, lowest));
}

void StickerPackEditorScreen::finishDrag(StickerPackItemRow* row, QPoint at)
{
    if (!m_drag || m_drag->row != row) return;
    // Copied out before the drag is reset below, as they are needed to the end of the method.
    const int oldIndex = m_drag->index;
    const int startY = m_drag->startY;
    // Taken from the pointer and not from the card, whose place was clamped. Example with cards 68
    // px high and 8 px apart: the first one, dropped with its top at 100, has its centre at 134.
    const int centre = startY + at.y() - m_drag->grabbedAt.y() + row->height() / 2;
    m_drag.reset();
    row->setLifted(false);
    // Where the card lands among the others: after every card whose middle is above its own.
    int position = 0;
    const QList<StickerPackItemRow*> all = rows();
    for (int i = 0; i < all.size(); ++i) {
        // The dragged card's geometry is where it was dropped, so it must not be counted against
        // itself.
        if (i == oldIndex) continue;
        // The layout holds nothing but rows, so index i means the same card here and in all. In
        // the example the second card's middle is 109 and counts, the third's is 185 and does not:
        // position becomes 1.
        const QRect place = m_rows->itemAt(i)->geometry();
        if (place.center().y() < centre) ++position;
    }
    // Position counts places without the dragged card, so equality means nothing changed. The
    // layout is not told about the manual moves, hence the move back by hand. Otherwise a downward
    // move adds one for the card's own old place: from 0 to position 1 calls reorder(0, 2).
    if (position == oldIndex) {
        row->move(row->x(), startY); // back to its place
        return;
    }
    // The list's convention: the index before the card is taken out.
    reorder(oldIndex, position < oldIndex ? position : position + 1);
}

void StickerPackEditorScreen::reorder(int oldIndex, int newIndex)
{
    QList<StickerItem> stickers = m_pack.stickers;
    if (oldIndex < 0 || oldIndex >= stickers.size()) return;
    // The upper bound is the length itself, not the last index, since "before the end" is a valid
    // target.
    newIndex = std::clamp(newIndex, 0, int(stickers.size()));
    const StickerItem moved = stickers.takeAt(oldIndex);
    // Taking the card out shifts everything behind it by one, so a downward target is lowered by
    // one. With A B C D, reorder(0, 2) inserts at 1 and gives B A C D; reorder(3, 1) inserts at 1
    // and gives A D B C.
    stickers.insert(oldIndex < newIndex ? newIndex - 1 : newIndex, moved);
    m_pack.stickers = stickers;
    // The new order is on screen before the request starts.
    rebuildRows();

    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    // Without a uid and a password nothing is sent, and the new order exists on this screen only.
    if (!uid || !password) return;
    QStringList ids;
    for (const StickerItem& item : std::as_const(stickers))
        ids.append(item.id);
    // The full list of ids goes out, not just the moved one. The task is started and left to run.
    sendStickerOrder(*uid, *password, m_pack.id, ids);
}

void StickerPackEditorScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_add->setEnabled(!busy);
    // The plus gives way to the spinner, which lies on the same button.
    m_add->setIcon(busy ? QIcon() : kitGlyphIcon(KitGlyph::add, KitRole::primary));
    m_addSpinner->setVisible(busy);
    // Emitted last, so a listener finds isBusy() and the button already in the new state.
    Q_EMIT busyChanged(busy);
}

QCoro::Task<std::optional<QByteArray>> StickerPackEditorScreen::readPicture(QString path)
{
    const QFileInfo info(path);
    // Only a regular file: a device or a pipe would never end.
    if (!info.isFile() || info.size() <= 0) co_return std::nullopt;
    OvApiClient& client = OvApiClient::instance();
    std::optional<OvServerConfig> config = co_await whileAlive(this, client.server().fetchServerInfo());
    // When the fresh server information cannot be had, the last known one supplies the limit.
    if (!config && client.server().cachedServerConfig()) config = *client.server().cachedServerConfig();
    // A negative limit means none is applied; that is also the case when no configuration is
    // known.
    const qint64 limit = config ? config->maxStickerSize : -1;
    const auto refuse = [this] {
        const AppLocalizations& l10n = AppLocalizations::forContext(this);
        OrvaneSnackbarService::instance().showError(l10n.apiErrorStickerTooLarge());
    };
    // Judged by its size before anything is read.
    if (limit >= 0 && info.size() > limit) {
        refuse();
        co_return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
    // At most one byte past the limit: a file that grew since is refused too.
    const QByteArray bytes = limit >= 0 ? file.read(limit + 1) : file.readAll();
    if (limit >= 0 && bytes.size() > limit) {
        refuse();
        co_return std::nullopt;
    }
    // The file may have been emptied since the first check, and a failed read also gives no bytes;
    // both end without a message.
    if (bytes.isEmpty()) co_return std::nullopt;
    co_return bytes;
}

QCoro::Task<> StickerPackEditorScreen::addSticker()
{
    if (m_busy) co_return;
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    if (!dialogs) co_return;
    const std::optional<QString> path = co_await whileAlive(this, dialogs->openFilePath(pictureExtensions()));
    // The add button stays enabled while the dialogs are open, so another add may have become busy
    // meanwhile. The check is repeated after each wait up to setBusy(true).
    if (!path || m_busy) co_return;
    const std::optional<QByteArray> bytes = co_await whileAlive(this, readPicture(*path));
    if (!bytes || m_busy) co_return;
    const QString fileName = QFileInfo(*path).fileName();

    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    TextEntryDialog::Params params;
    params.title = l10n.stickerPacksAddSticker();
    params.hint = l10n.stickerPacksCode();
    params.cancelLabel = l10n.stickerPacksCancel();
    params.confirmLabel = l10n.stickerPacksAdd();
    // The suggestion is made from the file's name alone, without its folder.
    params.initialText = stickerSlugSuggestion(fileName);
    params.allowEmpty = true;
    const std::optional<QString> code = co_await whileAlive(this, TextEntryDialog::ask(this, params));
    // The dialog lets an empty code through, but here it ends the add just like a cancel, without
    // a message.
    if (!code || code->isEmpty() || m_busy) co_return;

    setBusy(true);
    const QString packId = m_pack.id;
    // Every way the sticker fails to appear says why: the server's reason, or a plain failure.
    const QString failedText = l10n.convOperationFailed();
    std::optional<QString> failure;
    const StickerAddEnd end =
        co_await whileAlive(this, uploadAndCreateSticker(*uid, *password, packId, *code, fileName, *bytes));
    // The refusal goes first: failed is true in that case as well and would hide the server's
    // reason behind the general text.
    if (end.refusal)
        failure = localizeApiError(this, ApiError::fromResponse(*end.refusal));
    else if (end.failed)
        failure = failedText;
    // Reloads after a failure too, so the list shows what the server really holds. The message
    // waits for this, and the button stays disabled until it is done.
    co_await whileAlive(this, refresh());
    if (failure) OrvaneSnackbarService::instance().showError(*failure);
    setBusy(false);
    // Comes after the busy state is cleared. An add that ended before setBusy(true), by a
    // cancelled dialog for example, does not emit it.
    Q_EMIT addFinished();
}

QCoro::Task<> StickerPackEditorScreen::refresh()
{
    const QString packId = m_pack.id;
    const ApiResult<std::optional<StickerPack>> reloaded =
        co_await whileAlive(this, OvApiClient::instance().stickers().getStickerPack(packId));
    if (!reloaded.ok())
        qCWarning(lcStickerPackEditor) << "Sticker pack reload failed" << qUtf8Printable(reloaded.error().message);
    // A failed request and a reply without a pack both become "no pack", and the screen then keeps
    // what it shows.
    const std::optional<StickerPack> pack = reloaded.valueOr(std::nullopt);
    if (!pack || isClosed()) co_return;
    // Replaces everything at once, including an order changed here that the server has not taken
    // over.
    m_pack = *pack;
    rebuild();
}

// The id is taken by value, because the row it came from may be rebuilt away while this waits.
QCoro::Task<> StickerPackEditorScreen::deleteSticker(QString stickerId)
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    const bool deleted = co_await whileAlive(
        this, OvApiClient::instance().stickers().deleteStickerItem(*uid, *password, m_pack.id, stickerId));
    if (isClosed()) co_return;
    if (deleted) {
        // The row is not removed by hand; it disappears when the reloaded pack no longer contains
        // it.
        co_await whileAlive(this, refresh());
        co_return;
    }
    OrvaneSnackbarService::instance().showError(AppLocalizations::forContext(this).stickerPacksDeleteStickerFailed());
}

QCoro::Task<> StickerPackEditorScreen::deletePack()
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::deleteOutline, KitStyle::color(this, KitRole::error));
    options.actions.append(OrvaneDialogAction<bool>{l10n.stickerPacksCancel(), false});
    options.actions.append(OrvaneDialogAction<bool>{l10n.stickerPacksDeletePack(), true, true, true});
    const std::optional<bool> confirmed = co_await whileAlive(
        this, showOrvaneErrorDialog<bool>(this, l10n.stickerPacksDeletePackMessage(), l10n.stickerPacksDeletePack(),
                                          std::move(options), false));
    // A dialog that gave no answer is treated like Cancel, so only an explicit true goes on to the
    // deletion.
    if (isClosed() || !confirmed || !*confirmed) co_return;
    const bool deleted =
        co_await whileAlive(this, OvApiClient::instance().stickers().deleteStickerPack(*uid, *password, m_pack.id));
    if (isClosed()) co_return;
    if (deleted) {
        // The editor closes only after the server has deleted the pack; on failure it stays open
        // with its content.
        closePage();
        co_return;
    }
    OrvaneSnackbarService::instance().showError(AppLocalizations::forContext(this).stickerPacksDeletePackFailed());
}
