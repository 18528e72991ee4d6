/*
 * Shows the saved servers as clickable cards and carries out selecting, adding, editing and
 * deleting on its own copy of the list. Each action changes the copy, rebuilds all the rows and
 * then calls the matching handler, so the sheet already shows the new state when the owner hears
 * of it. Adding and editing first wait for the form and then store or remove the server's pinned
 * key before the list changes. Rows refer to servers by position, which is why a change to the
 * list must be followed by a rebuild.
 */
#include "features/login/server_bottom_sheet.h"

#include "api/rsa_key_trust_service.h"
#include "base/while_alive.h"
#include "features/login/login_texts.h"
#include "features/login/server_edit_dialog.h"
#include "ui/clickable_frame.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The server list asks for the height of all its rows, so the sheet grows
// with the list; the sheet's bound is what makes it scroll.
class ServerListScroll : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    // QScrollArea limits its own size hint to a fixed amount of text, so the full content size is
    // returned here, with the frame added on both sides.
    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth();
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {content.width() + frame, content.height() + frame};
    }
};

} // namespace

ServerBottomSheet::ServerBottomSheet(QList<ServerInfo> servers, int selectedIndex, Handlers handlers, QWidget* parent)
    : QWidget(parent), m_servers(std::move(servers)), m_selectedIndex(selectedIndex), m_handlers(std::move(handlers))
{
    const AppLocalizations& l10n = loginTexts(parent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 16);
    auto* header = new QHBoxLayout();
    // The sheet's own header carries the title.
    header->addStretch(1);
    m_addButton = new KitButton(KitButton::Kind::tonal, l10n.serverAdd(), false, this);
    m_addButton->setLeadingIcon(kitGlyphIcon(KitGlyph::add));
    header->addWidget(m_addButton);
    layout->addLayout(header);

    m_scroll = new ServerListScroll(this);
    m_scroll->setObjectName(QStringLiteral("serverList"));
    // Lets the scroll area stretch the row host to its own width, so the cards fill the sheet.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* listHost = new QWidget(m_scroll);
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(0, 8, 0, 0);
    m_list->setSpacing(8);
    m_scroll->setWidget(listHost);
    layout->addWidget(m_scroll, 1);
    // A server added to a list longer than the sheet can show is scrolled into
    // view once the list has grown (it is the last row).
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        // The flag works once: the first range change after an add scrolls down, and later ones
        // leave the user's position alone.
        if (!m_revealLast) return;
        m_revealLast = false;
        m_scroll->verticalScrollBar()->setValue(maximum);
    });
    // The returned task is dropped on purpose; a QCoro task starts running at once and goes on
    // without being awaited.
    connect(m_addButton, &QPushButton::clicked, this, [this] { showAddDialog(); });
    rebuild();
}

void ServerBottomSheet::rebuild(bool revealLast)
{
    // Overwritten on every call, so a plain rebuild also cancels a reveal that is still pending.
    m_revealLast = revealLast;
    while (QLayoutItem* item = m_list->takeAt(0)) {
        // The rebuild can be running inside a click on one of these very cards, so they are
        // deleted later, once that event is over. The layout item was handed over by takeAt and is
        // freed directly; the trailing stretch has no widget.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const AppLocalizations& l10n = loginTexts(this);
    QWidget* host = m_list->parentWidget();
    for (int i = 0; i < m_servers.size(); ++i) {
        const ServerInfo& entry = m_servers.at(i);
        const bool selected = i == m_selectedIndex;
        // The lambda keeps the row's position, which is right only until the list changes; the
        // rebuild after each change replaces it.
        auto* card = new ClickableFrame([this, i] { selectAt(i); }, host);
        card->setFrameShape(QFrame::StyledPanel);
        card->setObjectName(QStringLiteral("serverCard%1").arg(i));
        if (selected) {
            card->setAutoFillBackground(true);
            QPalette palette = card->palette();
            palette.setColor(QPalette::Window, KitStyle::color(card, KitRole::primaryContainer));
            palette.setColor(QPalette::WindowText, KitStyle::color(card, KitRole::onPrimaryContainer));
            card->setPalette(palette);
        }
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 8, 8, 8);
        auto* icon = new QLabel(card);
        icon->setPixmap(kitGlyphIcon(KitGlyph::dns, KitStyle::color(card, KitRole::onSurfaceVariant)).pixmap(24, 24));
        row->addWidget(icon);
        auto* texts = new QVBoxLayout();
        auto* name = new QLabel(entry.displayName, card);
        QFont nameFont = name->font();
        nameFont.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        name->setFont(nameFont);
        texts->addWidget(name);
        // A server may have a name only, and then its card has a single text line.
        if (!entry.address.isEmpty()) {
            auto* address = new QLabel(entry.address, card);
            QFont small = address->font();
            small.setPointSizeF(small.pointSizeF() * 0.85);
            address->setFont(small);
            texts->addWidget(address);
        }
        row->addLayout(texts, 1);
        if (selected) {
            auto* check = new QLabel(card);
            check->setObjectName(QStringLiteral("selectedMark"));
            check->setPixmap(
                kitGlyphIcon(KitGlyph::checkCircle, KitStyle::color(card, KitRole::primary)).pixmap(20, 20));
            row->addWidget(check);
        }
        auto* edit = new QToolButton(card);
        edit->setObjectName(QStringLiteral("editServer"));
        edit->setToolTip(l10n.serverEdit());
        edit->setIcon(kitGlyphIcon(KitGlyph::edit, KitRole::onSurfaceVariant));
        connect(edit, &QToolButton::clicked, this, [this, i] { showEditDialog(i); });
        row->addWidget(edit);
        // The last remaining server gets no delete button; deleteAt() refuses the same case for
        // direct callers.
        if (m_servers.size() > 1) {
            auto* remove = new QToolButton(card);
            remove->setObjectName(QStringLiteral("deleteServer"));
            remove->setToolTip(l10n.serverDelete());
            remove->setIcon(kitGlyphIcon(KitGlyph::deleteOutline, KitRole::onSurfaceVariant));
            connect(remove, &QToolButton::clicked, this, [this, i] { deleteAt(i); });
            row->addWidget(remove);
        }
        m_list->addWidget(card);
        // Shown now rather than on the next pass of the event loop, so the
        // list's size below counts the row.
        card->show();
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading its cards.
    m_list->addStretch(1);
    // Tells the surrounding layout that the size hint has changed with the number of rows.
    m_scroll->updateGeometry();
}

// Out-of-range positions are ignored. Choosing the server that is already selected still rebuilds
// and is reported again.
void ServerBottomSheet::selectAt(int index)
{
    if (index < 0 || index >= m_servers.size()) return;
    m_selectedIndex = index;
    rebuild();
    if (m_handlers.onSelect) m_handlers.onSelect(index);
}

void ServerBottomSheet::deleteAt(int index)
{
    if (index < 0 || index >= m_servers.size() || m_servers.size() <= 1) return;
    m_servers.removeAt(index);
    // The old selection is compared with the shortened list. Of three servers with 1 selected,
    // deleting 0 moves it to 0, while deleting 1 keeps 1, now the following server. With 2
    // selected, deleting any of them leaves 2 out of range, so it becomes 1, the new last row.
    if (m_selectedIndex >= 0 && m_selectedIndex < m_servers.size()) {
        if (index < m_selectedIndex) --m_selectedIndex;
    } else {
        m_selectedIndex = static_cast<int>(m_servers.size()) - 1;
    }
    rebuild();
    // The handler gets the position from before the removal, so the owner must apply it to a list
    // that still has the entry.
    if (m_handlers.onDelete) m_handlers.onDelete(index);
}

QCoro::Task<void> ServerBottomSheet::showAddDialog()
{
    const std::optional<ServerEditDialog::Result> result =
        co_await whileAlive(this, ServerEditDialog::show(this, ServerEditDialog::Mode::add));
    // No result means the form was cancelled, so neither the key nor the list is touched.
    if (!result) co_return;
    co_await whileAlive(this, applyAdd(result->entry, result->key));
}

QCoro::Task<void> ServerBottomSheet::showEditDialog(int index)
{
    if (index < 0 || index >= m_servers.size()) co_return;
    // A copy, because a reference into the list could dangle if the list changes while the form is
    // open.
    const ServerInfo entry = m_servers.at(index);
    const std::optional<ServerEditDialog::Result> result =
        co_await whileAlive(this, ServerEditDialog::show(this, ServerEditDialog::Mode::edit, entry));
    if (!result) co_return;
    co_await whileAlive(this, applyEdit(index, result->entry, result->key));
}

// The parameters are taken by value, so they stay valid in the coroutine frame across the waits
// below.
QCoro::Task<void> ServerBottomSheet::applyAdd(ServerInfo entry, QString key)
{
    // Without an address there is no authority to pin a pasted key under.
    if (!key.isEmpty() && !entry.address.isEmpty())
        co_await whileAlive(this, RsaKeyTrustService::instance().saveKey(key, entry.serverAuthority()));
    m_servers.append(entry);
    // The new server becomes both the last row and the selected one, which is why the rebuild asks
    // to reveal the last row.
    m_selectedIndex = static_cast<int>(m_servers.size()) - 1;
    rebuild(true);
    if (m_handlers.onAdd) co_await whileAlive(this, m_handlers.onAdd(entry));
}

QCoro::Task<void> ServerBottomSheet::applyEdit(int index, ServerInfo entry, QString key)
{
    const QString authority = entry.serverAuthority();
    // The edit form starts with the pinned key filled in, so a blank field here means the user
    // removed it, and the pin is deleted.
    if (key.isEmpty())
        RsaKeyTrustService::instance().deleteKey(authority);
    else
        co_await whileAlive(this, RsaKeyTrustService::instance().saveKey(key, authority));
    // Checked after the wait for saving the key, during which the list may have become shorter.
    if (index < 0 || index >= m_servers.size()) co_return;
    m_servers[index] = entry;
    rebuild();
    if (m_handlers.onEdit) co_await whileAlive(this, m_handlers.onEdit(index, entry));
}
