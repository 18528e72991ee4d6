/*
 * Keeps the labels, the changelog preview and the check row in step with one set of fields. The
 * automatic load on first show and the manual check both take a number from m_lastRequest, wait
 * for an answer, hand it to applyResult and then call rebuild, which turns the fields into what is
 * on screen. The numbers allow answers to arrive in another order than the checks that asked for
 * them. Only the manual check shows the spinner and passes its answer on to the update flow.
 */
#include "features/updates/update_info_card.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/updates/app_update_flow.h"
#include "features/updates/changelog_view.h"
#include "ui/clickable_frame.h"
#include "ui/divider_line.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

// The row that runs a manual check: a refresh icon, the title and its hint,
// and at the end a chevron, or a small spinner while a check runs.
class UpdateCheckRow : public ClickableFrame
{
public:
    UpdateCheckRow(const AppLocalizations& l10n, std::function<void()> onTap, QWidget* parent)
        : ClickableFrame(std::move(onTap), parent)
    {
        setObjectName(QStringLiteral("updateCardCheckRow"));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(12);
        line->addWidget(new KitIcon(kitGlyphIcon(KitGlyph::refresh), 24, KitRole::onSurfaceVariant, this));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* title = new QLabel(l10n.updateCardCheckForUpdates(), this);
        title->setObjectName(QStringLiteral("updateCardCheckTitle"));
        texts->addWidget(title);
        auto* hint = new QLabel(l10n.updateCardCheckNowHint(), this);
        hint->setObjectName(QStringLiteral("updateCardCheckHint"));
        hint->setWordWrap(true);
        QPalette palette = hint->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
        hint->setPalette(palette);
        texts->addWidget(hint);
        // The stretch gives the texts the width that is left, which pushes the trailing slot to
        // the end of the row.
        line->addLayout(texts, 1);
        m_trailing = new QStackedWidget(this);
        // Chevron and spinner share one slot of fixed size, so the texts beside it keep their
        // width when one replaces the other.
        m_trailing->setFixedSize(24, 24);
        auto* chevron = new KitIcon(kitGlyphIcon(KitGlyph::chevronRight), 24, KitRole::onSurfaceVariant, m_trailing);
        chevron->setObjectName(QStringLiteral("updateCardCheckChevron"));
        m_trailing->addWidget(chevron);
        m_spinner = new InlineLoadingIndicator(18, 3, m_trailing);
        m_spinner->setObjectName(QStringLiteral("updateCardCheckSpinner"));
        m_trailing->addWidget(m_spinner);
        line->addWidget(m_trailing);
    }

    void setChecking(bool checking)
    {
        // Page 0 is the chevron and page 1 the spinner, in the order the constructor added them; a
        // change of that order must be repeated here.
        m_trailing->setCurrentIndex(checking ? 1 : 0);
        // Qt gives a disabled widget no mouse or key input, so the row cannot be tapped during a
        // check. Direct calls of checkNow() are stopped by the m_checking test in _checkNow.
        setEnabled(!checking);
    }
    bool showsSpinner() const { return m_trailing->currentWidget() == m_spinner; }

private:
    QStackedWidget* m_trailing = nullptr;
    InlineLoadingIndicator* m_spinner = nullptr;
};

namespace {

// A version row: the label at the start in the secondary colour, the value at
// the end, semi-bold, wrapping within what is left.
QLabel* updateCardVersionRow(QVBoxLayout* column, const QString& label, const QString& valueName, QWidget* parent)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* name = new QLabel(label, parent);
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    name->setPalette(palette);
    // Keeps the label level with the first line of a value that wraps.
    row->addWidget(name, 0, Qt::AlignTop);
    auto* value = new QLabel(parent);
    value->setObjectName(valueName);
    // Without this, QLabel's automatic format detection could take markup in a version text for
    // rich text.
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont font = value->font();
    font.setWeight(QFont::DemiBold);
    value->setFont(font);
    row->addWidget(value, 1);
    column->addLayout(row);
    return value;
}

} // namespace

UpdateInfoCard::UpdateInfoCard(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("updateInfoCard"));
    const AppLocalizations& l10n = AppLocalizations::forContext(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 8);
    column->setSpacing(8);
    m_currentValue =
        updateCardVersionRow(column, l10n.updateSetupCurrentVersion(), QStringLiteral("updateCardCurrentValue"), this);
    m_latestValue =
        updateCardVersionRow(column, l10n.updateCardLatestVersion(), QStringLiteral("updateCardLatestValue"), this);

    m_changelogSection = new QWidget(this);
    m_changelogSection->setObjectName(QStringLiteral("updateCardWhatsNew"));
    auto* section = new QVBoxLayout(m_changelogSection);
    section->setContentsMargins(0, 4, 0, 0);
    section->setSpacing(6);
    auto* heading = new QLabel(l10n.updateCardWhatsNew(), m_changelogSection);
    heading->setObjectName(QStringLiteral("updateCardWhatsNewLabel"));
    section->addWidget(heading);
    // The false selects the static preview, which is cut to kPreviewLength; the button below leads
    // to the whole text.
    m_preview = new ChangelogView(QString(), kPreviewHeight, false, kPreviewLength, QMargins(10, 10, 10, 10),
                                  m_changelogSection);
    section->addWidget(m_preview);
    auto* viewAll = new KitButton(KitButton::Kind::text, l10n.updateCardViewFullChangelog(), false, m_changelogSection);
    viewAll->setObjectName(QStringLiteral("updateCardViewChangelog"));
    viewAll->setLeadingIcon(kitGlyphIcon(KitGlyph::unfoldMore));
    connect(viewAll, &QAbstractButton::clicked, this, [this] { openFullChangelog(); });
    section->addWidget(viewAll, 0, Qt::AlignRight);
    column->addWidget(m_changelogSection);

    auto* divider = dividerLine(this);
    column->addWidget(divider);

    m_checkRow = new UpdateCheckRow(
        l10n, [this] { checkNow(); }, this);
    column->addWidget(m_checkRow);
    // Gives the empty state: a dash for the running version, the checking text for the latest one,
    // no changelog section, and the chevron.
    rebuild();
}

UpdateInfoCard::~UpdateInfoCard() = default;

// Defined here because turning an UpdateCheckRow* into a QWidget* needs the full class, which the
// header only declares.
QWidget* UpdateInfoCard::checkRow() const
{
    return m_checkRow;
}

// A result without a version counts as a failure only when it carries an error; otherwise the row
// still says that it is checking. For version 2.1.0, English gives "2.1.0 · " and the status,
// while other languages put the status in full-width brackets directly after the number.
QString UpdateInfoCard::latestVersionText(const std::optional<VersionCheckResult>& result, const AppLocalizations& l10n)
{
    if (!result) return l10n.updateCardChecking();
    if (!result->latestVersion) return result->error ? l10n.updateCardUnavailable() : l10n.updateCardChecking();
    const QString status = result->updateAvailable ? l10n.updateCardNewVersionAvailable() : l10n.updateCardUpToDate();
    if (l10n.kind() == AppLocalizations::Kind::En) return *result->latestVersion + QStringLiteral(" · ") + status;
    return *result->latestVersion + u'\xFF08' + status + u'\xFF09';
}

// A changelog of nothing but whitespace counts as none, both for hiding the section and for
// refusing to open the dialog.
QString UpdateInfoCard::trimmedChangelog() const
{
    return m_result ? m_result->changelog.trimmed() : QString();
}

void UpdateInfoCard::rebuild()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_currentValue->setText(m_currentVersion.value_or(QStringLiteral("—")));
    m_latestValue->setText(latestVersionText(m_result, l10n));
    const QString changelog = trimmedChangelog();
    m_preview->setMarkdown(changelog);
    m_changelogSection->setVisible(!changelog.isEmpty());
    m_checkRow->setChecking(m_checking);
    // Sent last, so a listener that reads the labels or the preview finds them already updated.
    Q_EMIT rebuilt();
}

// Say the first load has number 1 and a manual check number 2. If 2 answers first, m_shownRequest
// becomes 2 and the late answer 1 is dropped; in the other order both are taken and 2 stays.
void UpdateInfoCard::applyResult(std::uint64_t generation, const VersionCheckResult& result)
{
    if (generation < m_shownRequest) return;
    m_shownRequest = generation;
    m_result = result;
}

void UpdateInfoCard::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Qt sends a show event each time the card reappears; the flag limits the load to the first.
    if (m_loadStarted) return;
    m_loadStarted = true;
    _firstLoad();
}

// Shows the running version before the check begins, so that row need not wait for it. m_checking
// stays untouched, so a manual check can start meanwhile.
QCoro::Task<void> UpdateInfoCard::_firstLoad()
{
    const std::optional<QString> version = co_await whileAlive(this, AppUpdateService::instance().currentVersion());
    m_currentVersion = version;
    rebuild();
    // Taken only after the version has arrived: a manual check started during that wait has the
    // lower number, and this answer replaces it.
    const std::uint64_t generation = ++m_lastRequest;
    const VersionCheckResult result = co_await whileAlive(this, AppUpdateService::instance().checkForUpdate());
    applyResult(generation, result);
    rebuild();
}

// The returned task can be dropped: a QCoro task starts running at once and goes on after its task
// object is gone.
void UpdateInfoCard::checkNow()
{
    _checkNow();
}

QCoro::Task<void> UpdateInfoCard::_checkNow()
{
    if (m_checking) co_return;
    m_checking = true;
    rebuild();
    const std::uint64_t generation = ++m_lastRequest;
    const std::optional<VersionCheckResult> answer =
        co_await whileAlive(this, AppUpdateFlow::instance().checkQuietly());
    // Cleared before the answer is presented, so the row is usable again while the flow is still
    // showing it.
    m_checking = false;
    // Without an answer the earlier result and its changelog stay on the card, and just the
    // spinner goes away.
    if (answer) applyResult(generation, *answer);
    rebuild();
    if (!answer) co_return;
    // Presents this check's own answer, even if applyResult dropped it in favour of a later one.
    const VersionCheckResult presented = *answer;
    co_await whileAlive(this, AppUpdateFlow::instance().presentResult(this, presented));
}

void UpdateInfoCard::openFullChangelog()
{
    const QString changelog = trimmedChangelog();
    if (changelog.isEmpty()) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // The subtitle is taken from the label, so the dialog names the same version and status as the
    // card.
    showChangelogDialog(this, changelog, m_latestValue->text(), l10n.updateCardChangelog());
}

// Does not call QFrame's own painting, so the rounded background is all that is drawn here.
void UpdateInfoCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::color(this, KitRole::surfaceContainerLow));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}
