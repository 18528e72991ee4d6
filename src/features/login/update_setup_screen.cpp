/*
 * Builds a page with one switch for automatic update checks, the current version, and buttons to
 * continue or skip. Toggling the switch saves the choice at once; both buttons go through
 * finish(), which records the question as handled and then leaves by the router. The busy flag
 * blocks repeated presses and decides whether the continue button shows its label or the spinner.
 * All fixed wording is set in applyTexts(), so it can be refreshed when the language changes or
 * the page is shown. The page also watches for a back button laid over it and moves its title
 * aside.
 */
#include "features/login/update_setup_screen.h"

#include "base/app_localizations.h"
#include "features/login/update_preferences.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/centred_row.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/kit_switch.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/scrollable_fill.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcUpdateSetupScreen, "UpdateSetupScreen")

namespace {

constexpr int kUpdateSetupMaxWidth = 560;

// Wrapping is on for the explanatory texts; the version value turns it off to stay on one line
// beside its label.
QLabel* mutedLabel(QWidget* parent, bool wrap = true)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(wrap);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    label->setPalette(palette);
    return label;
}

} // namespace

UpdateSetupScreen::UpdateSetupScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("updateSetupScreen"));
    setProperty("ovRole", QStringLiteral("page"));
    // A plain QWidget subclass paints its style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    // Read first, because the switch below takes its starting position from it.
    m_autoCheck = UpdatePreferences::autoCheckEnabled();

    auto* bar = new QWidget(this);
    m_bar = bar;
    bar->setProperty("ovRole", QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 8, 8, 8);
    m_title = new QLabel(bar);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    barRow->addWidget(m_title, 1);
    m_skip = new QToolButton(bar);
    m_skip->setObjectName(QStringLiteral("updateSetupSkip"));
    m_skip->setAutoRaise(true);
    m_skip->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_skip->setCursor(Qt::PointingHandCursor);
    connect(m_skip, &QToolButton::clicked, this, [this] { finish(true); });
    barRow->addWidget(m_skip);

    // Created without a parent; centredInRow() receives it once it is filled. The maximum width
    // keeps the lines short on a wide window.
    auto* content = new QWidget();
    content->setMaximumWidth(kUpdateSetupMaxWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    auto* icon = new QLabel(content);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(kitGlyphIcon(KitGlyph::update, KitStyle::color(this, KitRole::primary), 56).pixmap(56, 56));
    column->addWidget(icon);
    m_heading = new QLabel(content);
    m_heading->setAlignment(Qt::AlignCenter);
    QFont headingFont = m_heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    headingFont.setWeight(QFont::Bold);
    m_heading->setFont(headingFont);
    column->addWidget(m_heading);
    m_explanation = mutedLabel(content);
    m_explanation->setAlignment(Qt::AlignCenter);
    column->addWidget(m_explanation);
    column->addSpacing(8);

    auto* card = new QFrame(content);
    card->setProperty("ovRole", QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 12, 16, 12);
    cardColumn->setSpacing(12);
    auto* switchRow = new QHBoxLayout();
    auto* switchTexts = new QVBoxLayout();
    switchTexts->setSpacing(2);
    m_switchTitle = new QLabel(card);
    m_switchTitle->setWordWrap(true);
    QFont switchFont = m_switchTitle->font();
    switchFont.setWeight(QFont::Medium);
    m_switchTitle->setFont(switchFont);
    switchTexts->addWidget(m_switchTitle);
    m_switchSubtitle = mutedLabel(card);
    switchTexts->addWidget(m_switchSubtitle);
    switchRow->addLayout(switchTexts, 1);
    m_switch = new KitSwitch(card);
    m_switch->setObjectName(QStringLiteral("updateSetupAutoCheck"));
    // Set before the signal is connected, so showing the stored value does not write it back.
    m_switch->setChecked(m_autoCheck);
    // Saves on every toggle. If the write fails, the switch and m_autoCheck keep the new choice,
    // and finish(false) tries to store it again.
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) {
        m_autoCheck = on;
        if (!UpdatePreferences::setAutoCheckEnabled(on))
            OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).accountSaveFailed(),
                                                   SnackbarType::error);
    });
    switchRow->addWidget(m_switch, 0, Qt::AlignVCenter);
    cardColumn->addLayout(switchRow);
    auto* divider = new QFrame(card);
    divider->setProperty("ovRole", QStringLiteral("divider"));
    divider->setAttribute(Qt::WA_StyledBackground, true);
    cardColumn->addWidget(divider);
    auto* versionRow = new QHBoxLayout();
    m_versionLabel = new QLabel(card);
    versionRow->addWidget(m_versionLabel, 1);
    m_versionValue = mutedLabel(card, false);
    m_versionValue->setObjectName(QStringLiteral("updateSetupVersion"));
    versionRow->addWidget(m_versionValue);
    cardColumn->addLayout(versionRow);
    column->addWidget(card);

    m_footnote = mutedLabel(content);
    QFont small = m_footnote->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_footnote->setFont(small);
    column->addWidget(m_footnote);
    column->addStretch(1);

    auto* continueSlot = new QWidget(content);
    auto* continueStack = new QHBoxLayout(continueSlot);
    continueStack->setContentsMargins(0, 0, 0, 0);
    // The label starts empty; applyTexts() fills it in.
    m_continue = new KitButton(KitButton::Kind::filled, QString(), false, continueSlot);
    m_continue->setObjectName(QStringLiteral("updateSetupContinue"));
    m_continue->setMinimumHeight(48);
    connect(m_continue, &QAbstractButton::clicked, this, [this] { finish(false); });
    continueStack->addWidget(m_continue, 1);
    // The spinner sits over the button while it is busy.
    m_spinner = new InlineLoadingIndicator(20, 0, m_continue);
    m_spinner->hide();
    column->addWidget(continueSlot);

    QWidget* centre = centredInRow(content);

    // A grid, not a column: the back control the router lays over a page that
    // can be left then sits in the title bar's leading corner.
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(bar, 0, 0);
    // The title bar stays outside the scroll area, so only the content scrolls, and the stretch
    // below gives that row all spare height.
    outer->addWidget(new ScrollableFill(centre, this), 1, 0);
    outer->setRowStretch(1, 1);

    // Runs after every label exists, since it writes to all of them without null checks.
    applyTexts();
    loadVersion();
}

// Trimming makes a version of blanks only count as none.
QString UpdateSetupScreen::readAppVersion()
{
    return QCoreApplication::applicationVersion().trimmed();
}

void UpdateSetupScreen::loadVersion()
{
    const QString version = readAppVersion();
    // Without a version the value stays blank and the rest of the page works as usual.
    if (version.isEmpty()) {
        qCWarning(lcUpdateSetupScreen).noquote()
            << "Failed to read app version on update setup: the program reports no version";
        return;
    }
    m_versionText = version;
    m_versionValue->setText(m_versionText);
}

void UpdateSetupScreen::finish(bool skip)
{
    // A second press while saving is ignored.
    if (m_busy) return;
    // Disables the controls first, so neither the choice nor the route out can change while the
    // answer is being stored.
    setBusy(true);
    bool saved = true;
    // Continue writes the choice before the handled flag, and a failed first write skips the
    // second, so the question is not marked as handled without its answer. Skip writes only the
    // flag and leaves the stored choice as it is.
    if (!skip) saved = UpdatePreferences::setAutoCheckEnabled(m_autoCheck);
    if (saved) saved = UpdatePreferences::markSetupHandled();
    if (!saved) {
        // Nothing is lost: the page stays with its choice, ready for another try.
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).accountSaveFailed(),
                                               SnackbarType::error);
        setBusy(false);
        return;
    }
    // Leaving may delete this page, so the guarded pointer is tested before any member is used
    // again.
    QPointer<UpdateSetupScreen> self(this);
    leave();
    // Without a router to leave through, the page must stay usable.
    if (self && !pageRouter(this)) setBusy(false);
}

void UpdateSetupScreen::leave()
{
    AppRouter* router = pageRouter(this);
    if (!router) return;
    // With a page underneath, this one simply closes. Otherwise there is nothing to return to, and
    // the router goes to the sign-in page.
    if (router->canPop())
        router->pop();
    else
        router->go(QStringLiteral("/login"));
}

void UpdateSetupScreen::setBusy(bool busy)
{
    // Must be set before applyTexts(), which reads it to choose between the label and an empty
    // text.
    m_busy = busy;
    m_switch->setEnabled(!busy);
    m_skip->setEnabled(!busy);
    m_continue->setEnabled(!busy);
    applyTexts();
    if (busy) {
        // The spinner is in no layout, so its place is worked out each time the page turns busy,
        // from the button's current size. A 20 by 20 hint on a 400 by 48 button lands at x 190, y
        // 14.
        const QSize hint = m_spinner->sizeHint();
        m_spinner->setGeometry(
            QRect(QPoint((m_continue->width() - hint.width()) / 2, (m_continue->height() - hint.height()) / 2), hint));
        m_spinner->show();
        // Puts the spinner above any other child of the button.
        m_spinner->raise();
    } else {
        m_spinner->hide();
    }
}

// Only sets texts, so it can run any number of times. The version comes from m_versionText, which
// keeps it through a language change.
void UpdateSetupScreen::applyTexts()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_title->setText(l10n.updateSetupTitle());
    m_skip->setText(l10n.updateSetupSkip());
    m_heading->setText(l10n.updateSetupHeading());
    m_explanation->setText(l10n.updateSetupExplanation());
    m_switchTitle->setText(l10n.updateSetupSwitchTitle());
    m_switchSubtitle->setText(l10n.updateSetupSwitchSubtitle());
    m_switch->setAccessibleName(l10n.updateSetupSwitchTitle());
    m_versionLabel->setText(l10n.updateSetupCurrentVersion());
    m_versionValue->setText(m_versionText);
    m_footnote->setText(l10n.updateSetupFootnote());
    // While busy the spinner stands in for the label.
    m_continue->setText(m_busy ? QString() : l10n.updateSetupContinue());
}

bool UpdateSetupScreen::event(QEvent* event)
{
    // ChildPolished arrives once the child is fully built, whereas ChildAdded can come while its
    // constructor is still running, before it has its object name.
    if (event->type() == QEvent::ChildPolished) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        // The comparison with m_back keeps a repeated event from handling the same button again.
        if (child->objectName() == u"routeBackButton" && child != m_back) {
            m_back = qobject_cast<QWidget*>(child);
            if (m_back) m_back->installEventFilter(this);
            // The button may already be showing by now, so the title is fitted at once instead of
            // waiting for the next show event.
            fitTitleToBackControl();
        }
    }
    return QWidget::event(event);
}

bool UpdateSetupScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed and still reaches the button, as the base class result is
    // returned.
    if (watched == m_back && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) fitTitleToBackControl();
    return QWidget::eventFilter(watched, event);
}

void UpdateSetupScreen::fitTitleToBackControl()
{
    // isVisibleTo() asks whether the button would show once this page does, so the margin is also
    // right while the page itself is hidden. The left margin is then 56 instead of 16, which moves
    // the title clear of the button.
    const bool shown = m_back && m_back->isVisibleTo(this);
    m_bar->layout()->setContentsMargins(shown ? 56 : 16, 8, 8, 8);
}

void UpdateSetupScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt sends this event to widgets when a translator is installed or removed.
    if (event->type() == QEvent::LanguageChange) applyTexts();
}

void UpdateSetupScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Refills the texts on every show, so wording that changed while the page was hidden is picked
    // up.
    applyTexts();
}
