/*
 * Lists an account's punishments and sends new ones and revocations. The state sits in members
 * such as m_loading, m_loadFailed, m_noAccess and m_busy; a method changes them first and then
 * calls renderList or renderBusy, which draw from them. submit and revoke share m_busy, so one of
 * them runs at a time, and they show their effect by loading the list again instead of editing it.
 * load is not held back by m_busy; a running number decides which of several answers counts. The
 * constructor does not start a load, so the owner has to call it once.
 */
#include "features/support/punishment_sheet_view.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "session/auth_state.h"
#include "ui/clamped_label.h"
#include "ui/divider_line.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kPunishReasonMinLines = 2;
constexpr int kPunishReasonMaxLines = 4;
constexpr int kPunishRowReasonLines = 2;
// These dynamic properties carry the value a chip or button stands for, so that kindChip,
// durationChip and revokeButton can find the widget again.
const char* const kPunishKindProperty = "punishmentKind";
const char* const kPunishDurationProperty = "punishmentSeconds"; // 0: permanent
const char* const kPunishIdProperty = "punishmentId";

const PunishmentKind kPunishKinds[] = {PunishmentKind::warn, PunishmentKind::mute, PunishmentKind::ban};

QString punishChipStyle(const QWidget* themed)
{
    const QColor outline = KitStyle::color(themed, KitRole::outline);
    const QColor selected = KitStyle::color(themed, KitRole::secondaryContainer);
    const QColor onSelected = KitStyle::color(themed, KitRole::onSecondaryContainer);
    const QColor text = KitStyle::color(themed, KitRole::onSurface);
    // One arg call fills all four markers. %3 appears twice, which gives a checked chip's border
    // the colour of its ground.
    return QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 8px; padding: 6px 12px; color: %2; }"
                          "QToolButton:checked { background: %3; border-color: %3; color: %4; }")
        .arg(outline.name(), text.name(), selected.name(), onSelected.name());
}

QLabel* punishLabel(const QString& text, QWidget* parent, KitRole role, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps a < or & in the text from being taken for markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    if (bold) font.setWeight(QFont::DemiBold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, role));
    label->setPalette(palette);
    return label;
}

} // namespace

PunishmentSheetView::PunishmentSheetView(qint64 targetUid, QWidget* parent)
    : QWidget(parent), m_l10n(AppLocalizations::forContext(parent)), m_targetUid(targetUid)
{
    setObjectName(QStringLiteral("punishmentSheetView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);

    // 1. The records.
    m_spinner = new InlineLoadingIndicator(24, 8, this);
    m_spinner->setObjectName(QStringLiteral("punishmentLoading"));
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_notice = punishLabel(QString(), this, KitRole::onSurfaceVariant);
    m_notice->setObjectName(QStringLiteral("punishmentNotice"));
    m_notice->setWordWrap(true);
    column->addWidget(m_notice);
    m_rows = new QWidget(this);
    m_rows->setObjectName(QStringLiteral("punishmentRows"));
    m_rowColumn = new QVBoxLayout(m_rows);
    m_rowColumn->setContentsMargins(0, 0, 0, 0);
    m_rowColumn->setSpacing(4);
    column->addWidget(m_rows);

    // 2. The divider.
    auto* divider = dividerLine(this);
    column->addSpacing(4);
    column->addWidget(divider);
    column->addSpacing(4);

    // 3.-4. Kind and duration.
    column->addWidget(buildChoices());

    // 5. The reason with its counter.
    m_reason = new QPlainTextEdit(this);
    m_reason->setObjectName(QStringLiteral("punishmentReasonField"));
    m_reason->setPlaceholderText(m_l10n.punishmentReason());
    m_reason->setAccessibleName(m_l10n.punishmentReason());
    m_reason->setTabChangesFocus(true);
    m_reason->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 4px; padding: 4px; }")
                                .arg(KitStyle::color(this, KitRole::outline).name()));
    // The height follows the font: with a line spacing of 18 and a frame width of 1 the extra is
    // 18, so the field is between 2 * 18 + 18 = 54 and 4 * 18 + 18 = 90 px high. Longer text
    // scrolls inside.
    const int lineHeight = QFontMetrics(m_reason->font()).lineSpacing();
    const int frame = 2 * m_reason->frameWidth() + 16;
    m_reason->setMinimumHeight(kPunishReasonMinLines * lineHeight + frame);
    m_reason->setMaximumHeight(kPunishReasonMaxLines * lineHeight + frame);
    column->addWidget(m_reason);
    m_counter = punishLabel(QString(), this, KitRole::onSurfaceVariant);
    m_counter->setObjectName(QStringLiteral("punishmentReasonCounter"));
    m_counter->setAlignment(Qt::AlignRight);
    column->addWidget(m_counter);
    connect(m_reason, &QPlainTextEdit::textChanged, this, &PunishmentSheetView::limitReason);

    // 6. Add.
    auto* addRow = new QHBoxLayout();
    addRow->addStretch(1);
    m_add = new KitButton(KitButton::Kind::filled, m_l10n.punishmentAdd(), false, this);
    m_add->setObjectName(QStringLiteral("punishmentAdd"));
    connect(m_add, &QPushButton::clicked, this, [this] {
        QCoro::Task<void> adding = submit();
        Q_UNUSED(adding)
    });
    addRow->addWidget(m_add);
    column->addLayout(addRow);
    column->addStretch(1);

    // A change of account or role is drawn at once.
    connect(&AuthState::instance(), &AuthState::changed, this, &PunishmentSheetView::onAuthChanged);

    // No signal has come yet, so counter, list and buttons get their first state by hand. This has
    // to stay at the end, since these methods use the widgets created above. renderBusy is called
    // as well because renderList returns before it when the user has no access.
    limitReason();
    renderList();
    renderBusy();
}

QWidget* PunishmentSheetView::buildChoices()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString style = punishChipStyle(this);

    column->addWidget(punishLabel(m_l10n.punishmentType(), box, KitRole::onSurface, true));
    auto* kinds = new QHBoxLayout();
    kinds->setSpacing(8);
    m_kindGroup = new QButtonGroup(box);
    m_kindGroup->setExclusive(true);
    for (PunishmentKind kind : kPunishKinds) {
        auto* chip = new QToolButton(box);
        chip->setObjectName(QStringLiteral("punishmentKind_") + wireText(kind));
        chip->setCheckable(true);
        chip->setChecked(kind == m_kind);
        chip->setText(kindLabel(m_l10n, kind));
        chip->setStyleSheet(style);
        chip->setProperty(kPunishKindProperty, int(kind));
        m_kindGroup->addButton(chip);
        // clicked is not emitted by setChecked, so selectKind can check the chip without being
        // called again.
        connect(chip, &QToolButton::clicked, this, [this, kind] { selectKind(kind); });
        kinds->addWidget(chip);
    }
    kinds->addStretch(1);
    column->addLayout(kinds);

    column->addWidget(punishLabel(m_l10n.punishmentDuration(), box, KitRole::onSurface, true));
    auto* durations = new QHBoxLayout();
    durations->setSpacing(8);
    m_durationGroup = new QButtonGroup(box);
    m_durationGroup->setExclusive(true);
    const std::pair<qint64, QString> choices[] = {{kDaySeconds, m_l10n.punishmentDay()},
                                                  {kWeekSeconds, m_l10n.punishmentWeek()},
                                                  {kMonthSeconds, m_l10n.punishmentMonth()},
                                                  {0, m_l10n.punishmentPermanent()}};
    for (const auto& [seconds, label] : choices) {
        auto* chip = new QToolButton(box);
        chip->setObjectName(QStringLiteral("punishmentDuration_%1").arg(seconds));
        chip->setCheckable(true);
        chip->setChecked(seconds == m_duration.value_or(0));
        chip->setText(label);
        chip->setStyleSheet(style);
        chip->setProperty(kPunishDurationProperty, seconds);
        m_durationGroup->addButton(chip);
        // The 0 only marks the chip. In m_duration a permanent punishment is an empty optional,
        // and value_or(0) turns it back into the mark wherever a chip is compared or looked up.
        const std::optional<qint64> value = seconds > 0 ? std::optional<qint64>(seconds) : std::nullopt;
        connect(chip, &QToolButton::clicked, this, [this, value] { selectDuration(value); });
        durations->addWidget(chip);
    }
    durations->addStretch(1);
    column->addLayout(durations);
    return box;
}

QToolButton* PunishmentSheetView::kindChip(PunishmentKind kind) const
{
    for (QAbstractButton* button : m_kindGroup->buttons()) {
        if (button->property(kPunishKindProperty).toInt() == int(kind)) return qobject_cast<QToolButton*>(button);
    }
    return nullptr;
}

// An empty optional finds the permanent chip through its mark 0. A number that none of the chips
// carries gives null, which selectDuration tolerates.
QToolButton* PunishmentSheetView::durationChip(std::optional<qint64> seconds) const
{
    for (QAbstractButton* button : m_durationGroup->buttons()) {
        if (button->property(kPunishDurationProperty).toLongLong() == seconds.value_or(0))
            return qobject_cast<QToolButton*>(button);
    }
    return nullptr;
}

QPushButton* PunishmentSheetView::revokeButton(qint64 punishmentId) const
{
    // After a redraw the old buttons are still children of m_rows until the event loop deletes
    // them. Without the stale mark the search could return the old button of the same punishment
    // instead of the new one.
    for (QPushButton* button : m_rows->findChildren<QPushButton*>(QStringLiteral("punishmentRevoke"))) {
        if (button->property(kPunishIdProperty).toLongLong() == punishmentId && !button->property("stale").toBool())
            return button;
    }
    return nullptr;
}

QStringList PunishmentSheetView::rowTitles() const
{
    QStringList titles;
    // Goes through the layout and not through the children, so rows that wait for their deletion
    // are left out and the titles come in the order shown.
    for (int i = 0; i < m_rowColumn->count(); ++i) {
        QWidget* row = m_rowColumn->itemAt(i)->widget();
        if (!row) continue;
        if (auto* title = row->findChild<QLabel*>(QStringLiteral("punishmentRowTitle"))) titles << title->text();
    }
    return titles;
}

void PunishmentSheetView::selectKind(PunishmentKind kind)
{
    m_kind = kind;
    // After a click the chip is checked already; this is for a call from code, where the exclusive
    // group then releases the other chip. m_kind is set even if no chip matches.
    if (QToolButton* chip = kindChip(kind)) chip->setChecked(true);
}

void PunishmentSheetView::selectDuration(std::optional<qint64> seconds)
{
    m_duration = seconds;
    if (QToolButton* chip = durationChip(seconds)) chip->setChecked(true);
}

void PunishmentSheetView::limitReason()
{
    const QString text = m_reason->toPlainText();
    if (text.size() > kReasonLimit) {
        // Input stops at the limit, never inside a surrogate pair.
        int keep = kReasonLimit;
        // Sizes count UTF-16 units, and an emoji can take two. If the last unit that fits is the
        // first half of such a pair, its second half lies beyond the limit, so both go and the
        // counter stops one below the limit.
        if (text.at(keep - 1).isHighSurrogate()) --keep;
        QTextCursor cursor = m_reason->textCursor();
        // The caret keeps its place when the surplus lies behind it, as after typing in the middle
        // of a full field. A caret inside the removed part moves to the new end.
        const int position = std::min(cursor.position(), keep);
        // Without this the removal would emit textChanged and enter this method again.
        const QSignalBlocker blocker(m_reason);
        QTextCursor cut(m_reason->document());
        cut.setPosition(keep);
        cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        cursor.setPosition(position);
        m_reason->setTextCursor(cursor);
    }
    // Read from the field again, because text still holds the reason as it was before the cut.
    m_counter->setText(QStringLiteral("%1/%2").arg(m_reason->toPlainText().size()).arg(kReasonLimit));
}

// ---- The list ------------------------------------------------------------------

void PunishmentSheetView::onAuthChanged()
{
    if (m_noAccess && AuthState::instance().isAdmin()) {
        // Access came back: the records were never asked for, so ask now.
        m_noAccess = false;
        // load does not raise this flag itself. Here it brings the spinner back; the reloads after
        // submit and revoke leave it alone, so the old rows stay up until the answer is there.
        m_loading = true;
        renderList();
        QCoro::Task<void> loading = load();
        Q_UNUSED(loading)
        return;
    }
    // renderList asks for the role itself, so losing it hides the rows at once. m_noAccess is set
    // only by a load that was refused; without one, the records held so far are simply drawn again
    // when the role returns.
    renderList();
}

void PunishmentSheetView::renderList()
{
    while (QLayoutItem* item = m_rowColumn->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The old row goes at the next turn; until then its button is no longer one of the list.
            for (QPushButton* button : widget->findChildren<QPushButton*>())
                button->setProperty("stale", true);
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    const bool noAccess = m_noAccess || !AuthState::instance().isAdmin();
    m_spinner->setVisible(m_loading && !noAccess);
    QString notice;
    // The order matters: missing access hides everything else, and failure comes before empty,
    // because a first load that failed leaves the list empty too and would otherwise read as an
    // account without punishments.
    if (noAccess) {
        notice = m_l10n.pendingForumsNoAccess();
    } else if (!m_loading && m_loadFailed) {
        notice = m_l10n.punishmentLoadFailed();
    } else if (!m_loading && m_punishments.isEmpty()) {
        notice = m_l10n.punishmentEmpty();
    }
    m_notice->setText(notice);
    m_notice->setVisible(!notice.isEmpty());
    // Staff see the rows they have, also under a failure notice.
    m_rows->setVisible(!noAccess && !m_punishments.isEmpty());
    // The old rows are gone by now and no new ones are made, so without access there is no revoke
    // button to find. The form stays visible, and submit does its own check.
    if (noAccess) return;

    const QColor outline = KitStyle::color(this, KitRole::outlineVariant);
    for (const Punishment& punishment : std::as_const(m_punishments)) {
        auto* row = new QFrame(m_rows);
        row->setObjectName(QStringLiteral("punishmentRow"));
        // The selector names the row object, so the border does not spread to the labels inside
        // it, which are frames as well.
        row->setStyleSheet(
            QStringLiteral("#punishmentRow { border: 1px solid %1; border-radius: 8px; }").arg(outline.name()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 6, 6, 6);
        line->setSpacing(8);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        QLabel* title = punishLabel(rowTitle(m_l10n, punishment), row, KitRole::onSurface, true);
        title->setObjectName(QStringLiteral("punishmentRowTitle"));
        texts->addWidget(title);
        if (!punishment.reason.isEmpty()) {
            auto* reason = new ClampedLabel(kPunishRowReasonLines, row);
            reason->setObjectName(QStringLiteral("punishmentReason"));
            reason->setText(punishment.reason);
            reason->setColor(KitStyle::color(row, KitRole::onSurfaceVariant));
            texts->addWidget(reason);
        }
        line->addLayout(texts, 1);
        if (punishment.active) {
            auto* button = new KitButton(KitButton::Kind::text, m_l10n.punishmentRevoke(), false, row);
            button->setObjectName(QStringLiteral("punishmentRevoke"));
            button->setProperty(kPunishIdProperty, punishment.id);
            // The handler keeps only the id, since the next load replaces the list that punishment
            // refers to.
            const qint64 id = punishment.id;
            connect(button, &QPushButton::clicked, this, [this, id] {
                QCoro::Task<void> revoking = revoke(id);
                Q_UNUSED(revoking)
            });
            line->addWidget(button, 0, Qt::AlignVCenter);
        } else {
            QLabel* inactive = punishLabel(m_l10n.punishmentInactive(), row, KitRole::onSurfaceVariant);
            inactive->setObjectName(QStringLiteral("punishmentInactive"));
            line->addWidget(inactive, 0, Qt::AlignVCenter);
        }
        m_rowColumn->addWidget(row);
    }
    // New buttons start out enabled. When the list is redrawn during a running request, this
    // disables them like the ones they replace.
    renderBusy();
}

void PunishmentSheetView::renderBusy()
{
    // The chips stay usable; what sends is held while a request runs.
    m_add->setEnabled(!m_busy);
    for (QPushButton* button : m_rows->findChildren<QPushButton*>(QStringLiteral("punishmentRevoke")))
        button->setEnabled(!m_busy);
}

// ---- Requests ------------------------------------------------------------------

QCoro::Task<void> PunishmentSheetView::load()
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    const std::optional<QString> password = AuthState::instance().password();
    // The role is tested before the credentials, so a user without it gets the notice and no
    // request is sent.
    if (!AuthState::instance().isAdmin()) {
        m_noAccess = true;
        m_loading = false;
        renderList();
        Q_EMIT loadFinished();
        co_return;
    }
    m_noAccess = false;
    if (!uid || !password) co_return; // nothing to ask with: the spinner stays
    // Each call keeps its own number across the wait. If call 4 is still waiting when call 5
    // starts, 4 comes back to find m_loadSeq at 5 and leaves the state alone, whichever answer
    // arrives first.
    const quint64 seq = ++m_loadSeq;
    const qint64 target = m_targetUid;
    const std::optional<QList<Punishment>> answer =
        co_await whileAlive(this, OvApiClient::instance().tickets().fetchPunishments(*uid, *password, target));
    // A newer load is under way: its answer is the one to show.
    if (seq != m_loadSeq) {
        Q_EMIT loadFinished();
        co_return;
    }
    m_loading = false;
    // A failure only sets the flag and keeps the records of the last successful load, so
    // renderList can show them below the notice.
    m_loadFailed = !answer.has_value();
    if (answer) m_punishments = *answer;
    renderList();
    // Emitted after the redraw, so a listener already finds the new rows.
    Q_EMIT loadFinished();
}

QCoro::Task<void> PunishmentSheetView::submit()
{
    // Nothing waits between this test and the line that sets m_busy, so two calls cannot both get
    // past it. revoke tests the same flag, which also keeps a revocation and a new punishment from
    // overlapping.
    if (m_busy) co_return;
    const std::optional<AuthState::StaffCredentials> staff = AuthState::instance().adminCredentials();
    if (!staff) {
        renderList(); // shows why nothing happens when the access is gone
        co_return;
    }
    // The trimmed text is both tested and sent, so a reason of spaces alone is refused. The field
    // itself keeps what was typed.
    const QString reason = m_reason->toPlainText().trimmed();
    if (reason.isEmpty()) {
        OrvaneSnackbarService::instance().show(m_l10n.punishmentReasonRequired());
        co_return;
    }
    // The chips can still be clicked while the request runs; with these copies such a click
    // affects only the next punishment.
    const std::optional<qint64> duration = m_duration;
    const PunishmentKind kind = m_kind;
    const qint64 target = m_targetUid;
    m_busy = true;
    renderBusy();
    const std::optional<QString> error =
        co_await whileAlive(this, OvApiClient::instance().tickets().createPunishment(staff->uid, staff->password,
                                                                                     duration, kind, reason, target));
    // Released before the outcome is looked at, so the buttons come back after a failure too.
    m_busy = false;
    renderBusy();
    // A value here means failure. The snackbar shows a general message instead of that text, and
    // the reason stays in the field for another try.
    if (error) {
        OrvaneSnackbarService::instance().show(m_l10n.punishmentFailed());
        Q_EMIT submitEnded();
        co_return;
    }
    // Clearing emits textChanged, which sets the counter back to 0 through limitReason. Kind and
    // duration keep their choice for the next entry.
    m_reason->clear();
    OrvaneSnackbarService::instance().show(m_l10n.punishmentApplied());
    Q_EMIT submitEnded();
    // submitEnded has gone out by now while the rows are still the old ones; loadFinished tells
    // when the answer to this reload has been dealt with. m_busy is free again, so the next
    // request need not wait for the list.
    co_await whileAlive(this, load());
}

QCoro::Task<void> PunishmentSheetView::revoke(qint64 punishmentId)
{
    if (m_busy) co_return;
    const std::optional<AuthState::StaffCredentials> staff = AuthState::instance().adminCredentials();
    if (!staff) {
        renderList();
        co_return;
    }
    m_busy = true;
    renderBusy();
    // The outcome is not announced: the reloaded list shows it.
    const bool revoked = co_await whileAlive(
        this, OvApiClient::instance().tickets().revokePunishment(staff->uid, staff->password, punishmentId));
    Q_UNUSED(revoked)
    m_busy = false;
    renderBusy();
    Q_EMIT revokeEnded();
    // Runs after a failed revocation as well, so that the list follows the server's records and
    // not what the click was meant to do.
    co_await whileAlive(this, load());
}

// ---- Texts ---------------------------------------------------------------------

QString PunishmentSheetView::kindLabel(const AppLocalizations& l10n, PunishmentKind kind)
{
    switch (kind) {
    case PunishmentKind::warn:
        return l10n.punishmentKindWarn();
    case PunishmentKind::mute:
        return l10n.punishmentKindMute();
    case PunishmentKind::ban:
        return l10n.punishmentKindBan();
    }
    // Reached only by a value outside the three kinds, which is then labelled as a warning.
    return l10n.punishmentKindWarn();
}

QString PunishmentSheetView::endText(const AppLocalizations& l10n, const Punishment& punishment)
{
    if (!punishment.expiresAt) return l10n.punishmentPermanent();
    // The day is the one in local time: an end at 23:30 UTC shows as the next day where the clock
    // is an hour ahead. The format is fixed and does not follow the language.
    return punishment.expiresAt->toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString PunishmentSheetView::rowTitle(const AppLocalizations& l10n, const Punishment& punishment)
{
    return kindLabel(l10n, punishment.kind) + QStringLiteral(" \u00B7 ") + endText(l10n, punishment);
}
