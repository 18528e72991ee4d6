/*
 * Lets a signed-in user fill in a support ticket, upload files for it and send it, then closes the
 * surrounding sheet with the new ticket's id. The constructor builds the form and draws its state
 * once; later handlers change members and redraw from them. Two flags, m_uploading and
 * m_submitting, hold off conflicting actions, and renderBusy turns them into enabled buttons and
 * spinners. Files go up as soon as they are picked, so submitting sends just their hashes. The
 * waits are coroutines tied to the view, but the filing request itself can still report success
 * after the view is gone.
 */
#include "features/support/ticket_compose_view.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/support/ticket_labels.h"
#include "session/auth_state.h"
#include "storage/attachment_upload.h"
#include "storage/file_dialogs.h"
#include "ui/app_sheet.h"
#include "ui/elided_label.h"
#include "ui/form_field.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"
#include "ui/symbol_icons.h"

#include <QButtonGroup>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

Q_LOGGING_CATEGORY(lcTicketCompose, "TicketComposeSheet")

namespace {

// What a new ticket is filed with.
struct TicketFields {
    // The fields are held by value, because the request may outlive the view they were read from.
    qint64 uid = 0;
    QString password;
    TicketType type = TicketType::consult;
    QString title;
    QString content;
    TicketPriority priority = TicketPriority::normal;
    std::optional<QString> targetType;
    std::optional<QString> targetId;
    QStringList hashes;
};

// The id and the acceptance are kept apart because a ticket can be accepted without an id. An id
// of 42 always means accepted; with no id, the client's lastTicketAccepted flag decides.
struct FiledTicket {
    std::optional<qint64> id;
    bool accepted = false;
    std::optional<QString> code; // the server's error code when refused
};

// Files a ticket. When the sheet that asked was closed while the request ran,
// its caller has its answer already, but the user still learns that the
// ticket went in.
QCoro::Task<FiledTicket> fileTicket(QPointer<const QObject> asker, QString submittedText, TicketFields fields)
{
    OvApiClient& client = OvApiClient::instance();
    FiledTicket filed;
    // What runs after this await must not touch the view, which may be gone by then. That is why
    // asker is a guarded pointer that turns null with the view, and why submittedText is localized
    // before the call.
    filed.id =
        co_await client.tickets().createTicket(fields.uid, fields.password, fields.type, fields.title, fields.content,
                                               fields.priority, fields.targetType, fields.targetId, fields.hashes);
    // The server may accept a ticket without naming its id: it is filed all the same.
    filed.accepted = filed.id.has_value() || client.tickets().lastTicketAccepted;
    // Both "last ticket" values sit on the shared client, not in the returned id, so they are read
    // straight after the await with no other suspension in between.
    filed.code = client.tickets().lastTicketError;
    // While the view lives, submit shows this message itself; testing asker keeps the user from
    // seeing it twice.
    if (!asker && filed.accepted) OrvaneSnackbarService::instance().show(submittedText);
    co_return filed;
}

constexpr int kComposeMinLines = 6;
constexpr int kComposeMaxLines = 12;
constexpr int kComposeChipNameWidth = 200;
constexpr int kComposeSubmitHeight = 48;
// Dynamic property names under which each toggle stores its enum value as an int. The builders
// write them and typeButton and priorityButton search by them.
const char* const kComposeTypeProperty = "ticketType";
const char* const kComposePriorityProperty = "ticketPriority";

// The order here is the order on screen. A value missing from its list gets no button, and the
// lookup for it returns null.
const TicketType kComposeTypes[] = {TicketType::report, TicketType::consult, TicketType::appeal};
const TicketPriority kComposePriorities[] = {TicketPriority::low, TicketPriority::normal, TicketPriority::high,
                                             TicketPriority::urgent};

// Builds the style shared by the type and priority toggles, with colours taken from the theme of
// the given widget at the time of the call. Only the corner radius differs between the two rows.
QString composeToggleStyle(const QWidget* themed, int radius)
{
    const QColor outline = KitStyle::color(themed, KitRole::outline);
    const QColor selected = KitStyle::color(themed, KitRole::secondaryContainer);
    const QColor onSelected = KitStyle::color(themed, KitRole::onSecondaryContainer);
    const QColor text = KitStyle::color(themed, KitRole::onSurface);
    // The disabled colour is written as HexArgb because it is translucent; the plain name() form
    // would drop its alpha and make disabled text look enabled.
    return QStringLiteral("QToolButton { border: 1px solid %1; border-radius: %2px; padding: 6px 12px; color: %3; }"
                          "QToolButton:checked { background: %4; color: %5; }"
                          "QToolButton:disabled { color: %6; }")
        .arg(outline.name(), QString::number(radius), text.name(), selected.name(), onSelected.name(),
             KitStyle::withAlpha(text, 0.38).name(QColor::HexArgb));
}

} // namespace

// The starting priority follows from the type and stays tied to it until the user picks one. The
// sheet is kept for later: selectType retitles it and closeSheet ends it.
TicketComposeView::TicketComposeView(const AppLocalizations& l10n, TicketType initialType, Subject subject,
                                     SheetScaffold* sheet, QWidget* parent)
    : QWidget(parent), m_l10n(l10n), m_subject(std::move(subject)), m_sheet(sheet), m_type(initialType),
      m_priority(defaultPriorityFor(initialType))
{
    setObjectName(QStringLiteral("ticketComposeView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);

    // 1. What the ticket is about, only when the caller names an object.
    if (m_subject.targetId) {
        // A target type given without an id draws no line here, yet submit still passes it on.
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addWidget(new KitIcon(kitGlyphIcon(KitGlyph::link), 18, KitRole::onSurfaceVariant, this));
        m_targetLine = new ElidedLabel(this);
        m_targetLine->setObjectName(QStringLiteral("ticketComposeTarget"));
        m_targetLine->setText(targetText(m_l10n, m_subject.targetType, *m_subject.targetId));
        m_targetLine->setColor(KitStyle::color(this, KitRole::onSurfaceVariant));
        row->addWidget(m_targetLine, 1);
        column->addLayout(row);
    }

    // 2. Type.
    column->addWidget(sectionLabel(m_l10n.ticketComposeType()));
    column->addWidget(buildTypeRow());

    // 3. Title: Enter goes on to the details.
    m_title = new FormField(m_l10n.ticketComposeTitle(), kitGlyphIcon(KitGlyph::title), FormField::Echo::normal, this);
    m_title->setObjectName(QStringLiteral("ticketComposeTitle"));
    // The line edit enforces this limit itself, so the title needs no counterpart to limitContent,
    // which exists because QPlainTextEdit has no maximum length.
    m_title->lineEdit()->setMaxLength(kTitleLimit);
    m_title->setText(m_subject.initialTitle.value_or(QString()));
    column->addWidget(m_title);

    // 4. Details with the counter.
    column->addWidget(sectionLabel(m_l10n.ticketComposeDetails()));
    m_content = new QPlainTextEdit(this);
    m_content->setObjectName(QStringLiteral("ticketComposeContent"));
    m_content->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(m_content->font()).lineSpacing();
    // Room for both frame edges plus 8 pixels, so that whole lines fit. With a line height of 16
    // and a frame width of 1 this is 10, which gives a minimum height of 106 and a maximum of 202;
    // longer text scrolls inside the field.
    const int frame = 2 * m_content->frameWidth() + 8;
    m_content->setMinimumHeight(kComposeMinLines * lineHeight + frame);
    m_content->setMaximumHeight(kComposeMaxLines * lineHeight + frame);
    column->addWidget(m_content);
    m_contentCounter = new QLabel(this);
    m_contentCounter->setObjectName(QStringLiteral("ticketComposeCounter"));
    m_contentCounter->setAlignment(Qt::AlignRight);
    column->addWidget(m_contentCounter);
    connect(m_title->lineEdit(), &QLineEdit::returnPressed, m_content,
            [this] { m_content->setFocus(Qt::TabFocusReason); });
    // Connected to textChanged, so typing, pasting and undo all pass the limit check and refresh
    // the counter.
    connect(m_content, &QPlainTextEdit::textChanged, this, &TicketComposeView::limitContent);

    // 5. Priority.
    column->addWidget(sectionLabel(m_l10n.ticketComposePriority()));
    column->addWidget(buildPriorityRow());

    // 6. Attachments.
    column->addWidget(sectionLabel(m_l10n.ticketComposeAttachments()));
    column->addWidget(buildAttachmentRow());
    m_chips = new QWidget(this);
    m_chips->setObjectName(QStringLiteral("ticketComposeAttachments"));
    m_chipColumn = new QVBoxLayout(m_chips);
    m_chipColumn->setContentsMargins(0, 0, 0, 0);
    m_chipColumn->setSpacing(6);
    column->addWidget(m_chips);

    // 7. Submit.
    column->addSpacing(8);
    m_submit = new KitButton(KitButton::Kind::filled, m_l10n.ticketComposeSubmit(), false, this);
    m_submit->setObjectName(QStringLiteral("ticketComposeSubmit"));
    m_submit->setFixedHeight(kComposeSubmitHeight);
    m_submit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_submit, &QPushButton::clicked, this, [this] {
        // A QCoro task starts running when called, and dropping the returned object does not stop
        // it. The result can therefore be ignored here; submit guards itself against a second
        // click.
        QCoro::Task<void> submitting = submit();
        Q_UNUSED(submitting)
    });
    // The spinner lies in a layout on the button itself. renderBusy empties the button's text
    // while submitting, so the two never overlap.
    auto* submitLayer = new QHBoxLayout(m_submit);
    submitLayer->setContentsMargins(0, 0, 0, 0);
    m_submitSpinner = new InlineLoadingIndicator(20, 0, m_submit);
    submitLayer->addWidget(m_submitSpinner, 0, Qt::AlignCenter);
    column->addWidget(m_submit);
    column->addStretch(1);

    // These three draw the initial state and must come last: renderBusy touches both button
    // groups, the attachment controls and the submit button, which all have to exist by now.
    limitContent();
    renderAttachments();
    renderBusy();
}

QLabel* TicketComposeView::sectionLabel(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QWidget* TicketComposeView::buildTypeRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("ticketComposeTypes"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    m_typeGroup = new QButtonGroup(row);
    m_typeGroup->setExclusive(true);
    // A radius of 0 together with zero spacing joins the segments into one bar; the priority chips
    // use a radius of 8 and gaps instead.
    const QString style = composeToggleStyle(this, 0);
    for (TicketType type : kComposeTypes) {
        auto* segment = new QToolButton(row);
        segment->setObjectName(QStringLiteral("ticketComposeType_") + wireText(type));
        segment->setCheckable(true);
        segment->setChecked(type == m_type);
        segment->setText(ticketTypeLabel(m_l10n, type));
        // Kept in a named variable because the symbol is given a raw pointer into these bytes,
        // which must stay valid during the icon call.
        const QByteArray icon = ticketTypeIconName(type).toLatin1();
        segment->setIcon(Symbols::icon(Symbols::Symbol{icon.constData()}, QColor()));
        segment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setStyleSheet(style);
        segment->setProperty(kComposeTypeProperty, int(type));
        m_typeGroup->addButton(segment);
        // Uses clicked rather than toggled, so the setChecked call inside selectType does not
        // trigger the handler again.
        connect(segment, &QToolButton::clicked, this, [this, type] { selectType(type); });
        line->addWidget(segment, 1);
    }
    return row;
}

QWidget* TicketComposeView::buildPriorityRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("ticketComposePriorities"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    m_priorityGroup = new QButtonGroup(row);
    m_priorityGroup->setExclusive(true);
    const QString style = composeToggleStyle(this, 8);
    for (TicketPriority priority : kComposePriorities) {
        auto* chip = new QToolButton(row);
        chip->setObjectName(QStringLiteral("ticketComposePriority_") + wireText(priority));
        chip->setCheckable(true);
        chip->setChecked(priority == m_priority);
        chip->setText(ticketPriorityLabel(m_l10n, priority));
        chip->setStyleSheet(style);
        chip->setProperty(kComposePriorityProperty, int(priority));
        m_priorityGroup->addButton(chip);
        // Goes to pickPriority, which marks the priority as the user's own choice; the automatic
        // change in selectType sets the member directly and leaves that mark alone.
        connect(chip, &QToolButton::clicked, this, [this, priority] { pickPriority(priority); });
        line->addWidget(chip);
    }
    line->addStretch(1);
    return row;
}

QWidget* TicketComposeView::buildAttachmentRow()
{
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    m_addButton = new QPushButton(m_l10n.ticketComposeAddFile(), row);
    m_addButton->setObjectName(QStringLiteral("ticketComposeAddFile"));
    m_addButton->setIcon(kitGlyphIcon(KitGlyph::attachFile, KitRole::primary));
    const QColor outline = KitStyle::color(this, KitRole::outline);
    const QColor primary = KitStyle::color(this, KitRole::primary);
    m_addButton->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 18px; padding: 7px 16px; color: %2; }"
                       "QPushButton:disabled { color: %3; }")
            .arg(outline.name(), primary.name(),
                 KitStyle::withAlpha(KitStyle::color(this, KitRole::onSurface), 0.38).name(QColor::HexArgb)));
    connect(m_addButton, &QPushButton::clicked, this, [this] {
        QCoro::Task<void> picking = pickAttachments();
        Q_UNUSED(picking)
    });
    // While a batch uploads, a small spinner stands where the button's icon is.
    auto* spinnerLayer = new QHBoxLayout(m_addButton);
    spinnerLayer->setContentsMargins(14, 0, 0, 0);
    m_addSpinner = new InlineLoadingIndicator(16, 0, m_addButton);
    m_addSpinner->setObjectName(QStringLiteral("ticketComposeUploading"));
    spinnerLayer->addWidget(m_addSpinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
    spinnerLayer->addStretch(1);
    line->addWidget(m_addButton);
    m_attachmentCounter = new QLabel(row);
    m_attachmentCounter->setObjectName(QStringLiteral("ticketComposeAttachmentCount"));
    line->addWidget(m_attachmentCounter);
    line->addStretch(1);
    return row;
}

// Finds the segment by its stored enum value, not by its label or position, so translation and
// reordering do not matter. Returns null for a type that has no segment.
QToolButton* TicketComposeView::typeButton(TicketType type) const
{
    for (QAbstractButton* button : m_typeGroup->buttons()) {
        if (button->property(kComposeTypeProperty).toInt() == int(type)) return qobject_cast<QToolButton*>(button);
    }
    return nullptr;
}

QToolButton* TicketComposeView::priorityButton(TicketPriority priority) const
{
    for (QAbstractButton* button : m_priorityGroup->buttons()) {
        if (button->property(kComposePriorityProperty).toInt() == int(priority))
            return qobject_cast<QToolButton*>(button);
    }
    return nullptr;
}

QLineEdit* TicketComposeView::titleField() const
{
    return m_title->lineEdit();
}

// Looks a button up by the index stored on it. Chips that were just replaced can still be children
// of m_chips, with the same indexes as the new ones, so those marked stale are passed over.
// Returns null when no current chip has the index.
QToolButton* TicketComposeView::removeButton(int index) const
{
    const QList<QToolButton*> buttons =
        m_chips->findChildren<QToolButton*>(QStringLiteral("ticketComposeRemoveAttachment"));
    for (QToolButton* button : buttons) {
        if (button->property("attachmentIndex").toInt() == index && !button->property("stale").toBool()) return button;
    }
    return nullptr;
}

// ---- Choices -------------------------------------------------------------------

void TicketComposeView::selectType(TicketType type)
{
    // The type is frozen while a ticket is being sent, also for calls that do not come from the
    // disabled buttons.
    if (m_submitting) return;
    m_type = type;
    // The priority follows the type only until the user has picked one. After a pick of urgent,
    // switching from consult to report keeps urgent; without a pick the new type's default takes
    // over.
    if (!m_priorityTouched) m_priority = defaultPriorityFor(type);
    if (QToolButton* segment = typeButton(type)) segment->setChecked(true);
    if (QToolButton* chip = priorityButton(m_priority)) chip->setChecked(true);
    if (m_sheet) m_sheet->setTitle(ticketTypeLabel(m_l10n, type));
}

void TicketComposeView::pickPriority(TicketPriority priority)
{
    if (m_submitting) return;
    m_priority = priority;
    // Set even when the picked priority equals the current one, so clicking the preselected chip
    // is enough to pin it against later type changes.
    m_priorityTouched = true;
    if (QToolButton* chip = priorityButton(priority)) chip->setChecked(true);
}

void TicketComposeView::limitContent()
{
    const QString text = m_content->toPlainText();
    if (text.size() > kContentLimit) {
        // Input stops at the limit: what went past it is taken off the end,
        // never half of a surrogate pair.
        int keep = kContentLimit;
        // Sizes count UTF-16 units, and an emoji takes two. If the last unit to be kept is the
        // first half of such a pair, the cut moves one unit forward and the text ends one short of
        // the limit.
        if (text.at(keep - 1).isHighSurrogate()) --keep;
        QTextCursor cursor = m_content->textCursor();
        // A cursor inside the kept text stays where it is; one beyond the cut moves to the new
        // end.
        const int position = std::min(cursor.position(), keep);
        // Removing text would emit textChanged and call this method again from within itself. The
        // blocker lasts to the end of this block, and the counter below is set directly, so no
        // update is lost.
        const QSignalBlocker blocker(m_content);
        QTextCursor cut(m_content->document());
        cut.setPosition(keep);
        cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        cursor.setPosition(position);
        m_content->setTextCursor(cursor);
    }
    // Reads the text again, because it may just have been shortened.
    m_contentCounter->setText(QStringLiteral("%1/%2").arg(m_content->toPlainText().size()).arg(kContentLimit));
}

// ---- Attachments ---------------------------------------------------------------

void TicketComposeView::removeAttachment(int index)
{
    // The list may not change while it is being sent or extended. The range check also covers a
    // stale index from a caller.
    if (m_submitting || m_uploading || index < 0 || index >= m_attachments.size()) return;
    m_attachments.removeAt(index);
    // The chips are rebuilt first, because renderBusy then sets the state of the new remove
    // buttons and the count.
    renderAttachments();
    renderBusy();
}

void TicketComposeView::renderAttachments()
{
    // Draws the chips anew from m_attachments instead of patching them. Taking an item out of the
    // layout hands it to this loop, which deletes the item here but leaves its widget to
    // deleteLater.
    while (QLayoutItem* item = m_chipColumn->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The old chip goes at the next turn; until then it is no longer one of the list.
            for (QToolButton* button : widget->findChildren<QToolButton*>())
                button->setProperty("stale", true);
            widget->hide();
            // Deletion has to wait: a click on a chip's remove button leads here through
            // removeAttachment, so that very button may still be delivering its signal.
            widget->deleteLater();
        }
        delete item;
    }
    m_chips->setVisible(!m_attachments.isEmpty());
    const QColor outline = KitStyle::color(this, KitRole::outlineVariant);
    for (int i = 0; i < m_attachments.size(); ++i) {
        auto* chip = new QFrame(m_chips);
        chip->setObjectName(QStringLiteral("ticketComposeAttachmentChip"));
        chip->setStyleSheet(QStringLiteral("#ticketComposeAttachmentChip { border: 1px solid %1; border-radius: 8px; }")
                                .arg(outline.name()));
        auto* line = new QHBoxLayout(chip);
        line->setContentsMargins(10, 2, 2, 2);
        line->setSpacing(4);
        auto* name = new ElidedLabel(chip);
        name->setObjectName(QStringLiteral("ticketComposeAttachmentName"));
        name->setText(m_attachments.at(i).fileName);
        name->setMaximumWidth(kComposeChipNameWidth);
        line->addWidget(name);
        auto* remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("ticketComposeRemoveAttachment"));
        remove->setAutoRaise(true);
        remove->setFixedSize(28, 28);
        remove->setIcon(kitGlyphIcon(KitGlyph::close, KitRole::onSurfaceVariant));
        remove->setToolTip(m_l10n.forumComposeRemoveAttachment());
        remove->setAccessibleName(m_l10n.forumComposeRemoveAttachment());
        remove->setProperty("attachmentIndex", i);
        // The captured index stays right because every change to the list rebuilds all chips.
        // After removing index 1 of three files, the file formerly at 2 gets a new chip with index
        // 1.
        connect(remove, &QToolButton::clicked, this, [this, i] { removeAttachment(i); });
        line->addWidget(remove);
        m_chipColumn->addWidget(chip, 0, Qt::AlignLeft);
    }
}

// Puts the two busy flags and the attachment count into the controls. It has to be called after
// any change to them, and after renderAttachments, whose new remove buttons start out enabled.
void TicketComposeView::renderBusy()
{
    for (QAbstractButton* button : m_typeGroup->buttons())
        button->setEnabled(!m_submitting);
    for (QAbstractButton* button : m_priorityGroup->buttons())
        button->setEnabled(!m_submitting);
    // Adding also stops at the attachment limit and comes back once a file is removed.
    m_addButton->setEnabled(!m_submitting && !m_uploading && m_attachments.size() < kAttachmentLimit);
    // The icon gives way to the spinner, which is laid over the same place.
    m_addButton->setIcon(m_uploading ? QIcon() : kitGlyphIcon(KitGlyph::attachFile, KitRole::primary));
    m_addSpinner->setVisible(m_uploading);
    m_attachmentCounter->setText(QStringLiteral("%1/%2").arg(m_attachments.size()).arg(kAttachmentLimit));
    for (QToolButton* remove : m_chips->findChildren<QToolButton*>(QStringLiteral("ticketComposeRemoveAttachment")))
        remove->setEnabled(!m_submitting && !m_uploading);
    // Submitting waits for a running upload, since a file still on its way has no hash to send
    // yet. Empty content does not disable the button; submit answers that with a message.
    m_submit->setEnabled(!m_submitting && !m_uploading);
    m_submit->setText(m_submitting ? QString() : m_l10n.ticketComposeSubmit());
    m_submitSpinner->setVisible(m_submitting);
}

QCoro::Task<void> TicketComposeView::pickAttachments()
{
    AuthState& auth = AuthState::instance();
    // Uploads need the account's credentials, so without them the file dialog is not even opened.
    if (!auth.uid() || !auth.password()) co_return;
    if (m_uploading || m_submitting || m_attachments.size() >= kAttachmentLimit) co_return;
    // The shared pointer is held in the coroutine, which keeps the dialogs object alive while the
    // user is choosing.
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    const QStringList paths = co_await whileAlive(this, dialogs->openFilePaths({}));
    // No paths means nothing was chosen, for instance because the dialog was cancelled.
    if (paths.isEmpty()) co_return;
    co_await whileAlive(this, uploadFiles(paths));
}

// Uploads the files one after another and adds each to the list as soon as it is done. A file that
// cannot be used is skipped, while an exception ends the batch; files added before that stay. The
// paths are taken by value because they are needed across the awaits.
QCoro::Task<void> TicketComposeView::uploadFiles(QStringList paths)
{
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password || paths.isEmpty() || m_uploading) co_return;
    // Asked by the upload whether its file is still wanted.
    QPointer<TicketComposeView> self(this);
    // Set before the first await, so a second batch started in the meantime returns at the check
    // above.
    m_uploading = true;
    renderBusy();
    try {
        for (const QString& path : paths) {
            if (m_attachments.size() >= kAttachmentLimit) break; // the rest are dropped
            const QFileInfo info(path);
            if (path.isEmpty() || !info.isFile() || !info.isReadable()) continue;
            // The limit is checked against the picked file, before it is read or compressed.
            const qint64 size = info.size();
            // When no limit is known, the size check is passed over and the upload goes ahead.
            const std::optional<qint64> limit =
                co_await whileAlive(this, OvApiClient::instance().files().getMaxFileSize());
            if (limit && size > *limit) {
                OrvaneSnackbarService::instance().show(fileTooLargeText(m_l10n, *limit));
                continue;
            }
            QFile source(path);
            if (!source.open(QIODevice::ReadOnly)) continue;
            // Asking for one byte more than expected reveals growth as well as shrinking. For a
            // file of 100 bytes, 101 bytes read means it grew and 90 means it shrank; just 100
            // goes on.
            QByteArray bytes = source.read(size + 1);
            source.close();
            if (bytes.size() != size) continue; // changed since it was picked
            // Captures the guarded pointer rather than this, so the upload can still ask after the
            // view has been destroyed and is then told no.
            const std::function<bool()> stillWanted = [self] { return !self.isNull(); };
            const std::optional<FileAttachment> attachment =
                co_await whileAlive(this, uploadAsAttachment(bytes, info.fileName(), password, uid, stillWanted));
            // No attachment came back for this file, so it is left out and the next one is tried.
            if (!attachment) continue;
            // The list is redrawn inside the loop, so finished files show up while later ones are
            // still uploading; renderBusy then keeps their remove buttons disabled until the batch
            // ends.
            m_attachments.append(*attachment);
            renderAttachments();
            renderBusy();
        }
    } catch (const std::exception& e) {
        qCCritical(lcTicketCompose).noquote() << "Ticket compose attachment upload failed" << e.what();
        OrvaneSnackbarService::instance().show(m_l10n.ticketComposeUploadFailed());
    }
    // Reached after success, skipped files and a caught exception alike, so the form becomes
    // usable again in each of these cases.
    m_uploading = false;
    renderBusy();
    Q_EMIT uploadBatchEnded();
}

// ---- Submitting ----------------------------------------------------------------

QCoro::Task<void> TicketComposeView::submit()
{
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password || m_submitting || m_uploading) co_return;
    // Whitespace alone counts as empty. Details may be missing if at least one file is attached,
    // and a blank title is sent as it is.
    const QString content = m_content->toPlainText().trimmed();
    if (content.isEmpty() && m_attachments.isEmpty()) {
        OrvaneSnackbarService::instance().show(m_l10n.ticketComposeEmptyContent());
        co_return;
    }
    QStringList hashes;
    for (const FileAttachment& attachment : m_attachments)
        hashes << attachment.fileHash;
    // Everything to be sent is read before the await, so typing in the form during the request
    // does not change the ticket.
    const QString title = m_title->text().trimmed();
    const TicketType type = m_type;
    const TicketPriority priority = m_priority;
    const std::optional<QString> targetType = m_subject.targetType;
    const std::optional<QString> targetId = m_subject.targetId;
    // Set before the await below; from here on a second click, a new type or priority and the
    // removal of files are all turned away.
    m_submitting = true;
    renderBusy();

    TicketFields fields{*uid, *password, type, title, content, priority, targetType, targetId, hashes};
    // The view is handed over as the asker. If it is destroyed during the request, the rest of
    // this method must not run, and fileTicket shows the success message in its place.
    const FiledTicket filed =
        co_await whileAlive(this, fileTicket(this, m_l10n.ticketComposeSubmitted(), std::move(fields)));
    const std::optional<qint64> ticketId = filed.id;
    const bool accepted = filed.accepted;
    const std::optional<QString> code = filed.code;
    // Cleared on refusal as well as success. After a refusal the form keeps its text and
    // attachments, so the user can correct something and submit again.
    m_submitting = false;
    renderBusy();
    Q_EMIT submitEnded();
    if (!accepted) {
        // The message depends on the server's code, and an absent or unlisted code gets the
        // general failure text.
        OrvaneSnackbarService::instance().show(errorText(m_l10n, code));
        co_return;
    }
    OrvaneSnackbarService::instance().show(m_l10n.ticketComposeSubmitted());
    // Comes last, because closing the sheet also ends the life of the form inside it. The id may
    // be absent here even though the ticket was accepted.
    closeSheet(ticketId);
}

// Ends the sheet with the ticket id as its result, or without a value when the server named none.
// Does nothing if the view was given no sheet.
void TicketComposeView::closeSheet(std::optional<qint64> ticketId)
{
    if (!m_sheet) return;
    // Stored explicitly as qint64, the type showTicketComposeSheet awaits; an invalid QVariant
    // stands for "no id".
    const QVariant result = ticketId ? QVariant::fromValue<qint64>(*ticketId) : QVariant();
    // If the sheet could not be closed with a result, it is dismissed instead, so it does not stay
    // open after the ticket was filed.
    if (!AppSheet::closeWith(m_sheet, result)) m_sheet->dismiss();
}

// ---- Texts ---------------------------------------------------------------------

QString TicketComposeView::errorText(const AppLocalizations& l10n, const std::optional<QString>& code)
{
    // Comparing an empty optional with a string gives false, so a missing code falls through every
    // test to the last line.
    if (code == u"ticket_type_disabled") return l10n.ticketComposeTypeDisabled();
    if (code == u"empty_content") return l10n.ticketComposeEmptyContent();
    if (code == u"invalid_attachments") return l10n.ticketComposeUploadFailed();
    if (code == u"too_many_attachments") return l10n.ticketComposeTooManyAttachments();
    return l10n.ticketComposeSubmitFailed();
}

QString TicketComposeView::fileTooLargeText(const AppLocalizations& l10n, qint64 limitBytes)
{
    // Rounds to the nearest whole unit of 1048576 bytes, halves upwards: 20971520 bytes give 20,
    // and 2621440 bytes, which are 2.5 units, give 3.
    const qint64 megabytes = std::llround(double(limitBytes) / 1048576.0);
    return l10n.convFileTooLarge(QString::number(megabytes));
}

QString TicketComposeView::targetText(const AppLocalizations& l10n, const std::optional<QString>& targetType,
                                      const QString& targetId)
{
    // The prefix ends in a fullwidth colon, written as an escape so it does not depend on the
    // source encoding.
    const QString prefix = l10n.ticketTarget() + QStringLiteral("\uFF1A");
    const std::optional<QString> label = ticketTargetTypeLabel(l10n, targetType);
    // A type that is absent or has no label shows the bare id. For the id "12:345" the prefix is
    // then followed by "12:345", while a known type gives its label and " #12:345".
    if (!label) return prefix + targetId;
    return prefix + *label + QStringLiteral(" #") + targetId;
}
