/*
 * Edits a draft set of ticket filters in a sheet and hands it back to the awaiting caller. Chip
 * clicks and reset change the draft first, then repaint the chips from it, so the draft and not
 * the buttons holds the state. The creator text stays in its field until apply, which turns it
 * into a user id, with a lookup if needed, and passes the outcome to finish. That emits the
 * filters and pops the sheet with the same value, which the function at the end returns.
 */
#include "features/tickets/ticket_filter_sheet.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/support/ticket_labels.h"
#include "features/tickets/ticket_flow_layout.h"
#include "ui/app_sheet.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"
#include "ui/symbol_icons.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr double kFilterSheetHeight = 0.8;
// The order here is the order of the chips; a type missing from this list gets no chip, so a draft
// holding it would show none checked.
const TicketType kFilterTypes[] = {TicketType::report, TicketType::consult, TicketType::appeal};
const TicketPriority kFilterPriorities[] = {TicketPriority::low, TicketPriority::normal, TicketPriority::high,
                                            TicketPriority::urgent};

// The colours are read once and written into the style sheet as fixed names, so a chip keeps the
// palette it was built with. Being checkable, it flips its own state on a click, and syncChips
// then sets it from the draft.
QPushButton* filterChip(const QString& label, QWidget* parent)
{
    auto* chip = new QPushButton(label, parent);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 5px 12px; "
                                       "background: transparent; color: %3; }"
                                       "QPushButton:checked { background: %2; border-color: %2; }")
                            .arg(KitStyle::color(parent, KitRole::outlineVariant).name(),
                                 KitStyle::color(parent, KitRole::secondaryContainer).name(),
                                 KitStyle::color(parent, KitRole::onSurface).name()));
    return chip;
}

QLabel* filterHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

TicketFilterSheet::TicketFilterSheet(TicketFilters current, bool queueMode, QWidget* parent)
    : QWidget(parent), m_draft(std::move(current)), m_queueMode(queueMode)
{
    setObjectName(QStringLiteral("ticketFilterSheet"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(10);

    // Not added to the column below: showTicketFilterSheet passes this button to the sheet's
    // header.
    m_reset = new KitButton(KitButton::Kind::text, l10n.ticketsReset(), false, this);
    m_reset->setObjectName(QStringLiteral("ticketFilterReset"));
    connect(m_reset, &QPushButton::clicked, this, &TicketFilterSheet::reset);

    column->addWidget(filterHeading(l10n.ticketsType(), this));
    auto* types = new QWidget(this);
    auto* typeFlow = new TicketFlowLayout(8, 8, types);
    for (const TicketType type : kFilterTypes) {
        QPushButton* chip = filterChip(ticketTypeLabel(l10n, type), types);
        chip->setObjectName(QStringLiteral("ticketFilterType_") + wireText(type));
        connect(chip, &QPushButton::clicked, this, [this, type] { toggleType(type); });
        typeFlow->addWidget(chip);
        m_typeChips.insert(type, chip);
    }
    column->addWidget(types);

    column->addWidget(filterHeading(l10n.ticketsPriority(), this));
    auto* priorities = new QWidget(this);
    auto* priorityFlow = new TicketFlowLayout(8, 8, priorities);
    for (const TicketPriority priority : kFilterPriorities) {
        QPushButton* chip = filterChip(ticketPriorityLabel(l10n, priority), priorities);
        chip->setObjectName(QStringLiteral("ticketFilterPriority_") + wireText(priority));
        connect(chip, &QPushButton::clicked, this, [this, priority] { togglePriority(priority); });
        priorityFlow->addWidget(chip);
        m_priorityChips.insert(priority, chip);
    }
    column->addWidget(priorities);

    // Outside queue mode m_creator stays null, and apply tests for that before reading it.
    if (m_queueMode) {
        m_creator = new QLineEdit(this);
        m_creator->setObjectName(QStringLiteral("ticketFilterCreator"));
        m_creator->setPlaceholderText(l10n.ticketsCreatorField());
        m_creator->setAccessibleName(l10n.ticketsCreatorField());
        m_creator->setText(m_draft.creatorLabel.value_or(QString()));
        m_creator->addAction(Symbols::icon({"person"}, KitRole::onSurfaceVariant), QLineEdit::LeadingPosition);
        m_creator->setMinimumHeight(40);
        connect(m_creator, &QLineEdit::returnPressed, this, [this] {
            // A QCoro task starts running when called and carries on after its handle is dropped,
            // so letting this one go out of scope doesn't cancel the lookup.
            QCoro::Task<void> applying = apply();
            Q_UNUSED(applying)
        });
        column->addSpacing(6);
        column->addWidget(m_creator);
    }

    column->addSpacing(6);
    m_apply = new KitButton(KitButton::Kind::filled, l10n.ticketsApply(), false, this);
    m_apply->setObjectName(QStringLiteral("ticketFilterApply"));
    m_apply->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        QCoro::Task<void> applying = apply();
        Q_UNUSED(applying)
    });
    column->addWidget(m_apply);
    column->addStretch(1);
    // Must follow both chip loops, since it walks the maps they fill; it shows the filters the
    // sheet was opened with.
    syncChips();
}

void TicketFilterSheet::reset()
{
    // The creator's id and label go too, so text left in the field no longer matches the draft and
    // apply resolves it afresh.
    m_draft = TicketFilters();
    syncChips();
}

void TicketFilterSheet::toggleType(TicketType type)
{
    // With report set, clicking report clears the type, while clicking appeal replaces it; an
    // empty type equals no chip's value, so the first click sets it.
    m_draft = m_draft.type == type ? m_draft.copyWith({.clearType = true}) : m_draft.copyWith({.type = type});
    syncChips();
}

void TicketFilterSheet::togglePriority(TicketPriority priority)
{
    m_draft = m_draft.priority == priority ? m_draft.copyWith({.clearPriority = true})
                                           : m_draft.copyWith({.priority = priority});
    syncChips();
}

void TicketFilterSheet::syncChips()
{
    // setChecked doesn't emit clicked, so this can't run the toggle handlers again.
    for (auto it = m_typeChips.cbegin(); it != m_typeChips.cend(); ++it)
        it.value()->setChecked(m_draft.type == it.key());
    for (auto it = m_priorityChips.cbegin(); it != m_priorityChips.cend(); ++it)
        it.value()->setChecked(m_draft.priority == it.key());
}

void TicketFilterSheet::setResolving(bool resolving)
{
    // The spinner is a child of the apply button, found again by its object name when the lookup
    // ends. It is centred once, from the button's size at that moment.
    m_resolving = resolving;
    m_apply->setEnabled(!resolving);
    if (resolving) {
        m_apply->setText(QString());
        auto* spinner = new InlineLoadingIndicator(16, 0, m_apply);
        spinner->setObjectName(QStringLiteral("ticketFilterResolving"));
        spinner->move((m_apply->width() - spinner->sizeHint().width()) / 2,
                      (m_apply->height() - spinner->sizeHint().height()) / 2);
        spinner->show();
    } else {
        if (auto* spinner = m_apply->findChild<InlineLoadingIndicator*>(QStringLiteral("ticketFilterResolving")))
            spinner->deleteLater();
        m_apply->setText(AppLocalizations::forContext(this).ticketsApply());
    }
}

QCoro::Task<void> TicketFilterSheet::apply()
{
    // Return in the creator field gets here even while the apply button is disabled, so the flag
    // is what stops a second lookup.
    if (m_resolving || m_finished) co_return;
    const QString text = m_creator ? m_creator->text().trimmed() : QString();
    if (!m_queueMode || text.isEmpty()) {
        finish(text.isEmpty() ? m_draft.copyWith({.clearCreator = true}) : m_draft);
        co_return;
    }
    // The creator shown is the one in force: nothing to look up.
    if (m_draft.creatorLabel == text && m_draft.creatorUid) {
        finish(m_draft);
        co_return;
    }
    setResolving(true);
    std::optional<qint64> creatorUid;
    QString label = text;
    bool numeric = false;
    // Text such as 42 becomes user id 42 with no request, and stays the label. A number too large
    // for qint64 fails to parse and is looked up as a name.
    const qint64 typed = text.toLongLong(&numeric);
    if (numeric) {
        creatorUid = typed;
    } else {
        const std::optional<UserProfile> profile =
            co_await whileAlive(this, OvApiClient::instance().users().getUserByUsername(text));
        if (profile) {
            bool ok = false;
            // The profile carries its id as text; if that doesn't parse, creatorUid stays empty
            // and the outcome is the same as for an unknown user.
            const qint64 found = profile->uid.toLongLong(&ok);
            if (ok) creatorUid = found;
            if (!profile->username.isEmpty()) label = profile->username;
        }
    }
    // Done before either outcome, so after a name that matches nobody the button works again and
    // the text can be corrected.
    setResolving(false);
    if (!creatorUid) {
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).ticketsNoSuchUser());
        co_return;
    }
    // The draft is read after the wait, so chips toggled during the lookup are included.
    finish(m_draft.copyWith({.creatorUid = creatorUid, .creatorLabel = label}));
}

void TicketFilterSheet::finish(const TicketFilters& filters)
{
    if (m_finished) return;
    // Set before the signal, so a slot that calls back into apply or finish returns at once and
    // the sheet is popped only once.
    m_finished = true;
    Q_EMIT applied(filters);
    KitNavigation::pop(this, QVariant::fromValue(filters));
}

QCoro::Task<std::optional<TicketFilters>> showTicketFilterSheet(QWidget* context, TicketFilters current, bool queueMode)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    const QString title = l10n.ticketsFilter();
    // Captures copies, so the builder doesn't depend on this function's arguments when it is run.
    AppSheet::Builder builder = [title, current, queueMode]() {
        auto* sheet = new SheetScaffold(title, kFilterSheetHeight);
        sheet->setObjectName(QStringLiteral("ticketFilterSheetFrame"));
        auto* body = new TicketFilterSheet(current, queueMode, sheet);
        sheet->addHeaderAction(body->resetButton());
        sheet->setBody(body);
        return sheet;
    };
    const std::optional<TicketFilters> result = co_await showAppSheet<TicketFilters>(context, std::move(builder));
    co_return result;
}
