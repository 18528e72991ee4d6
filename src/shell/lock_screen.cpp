/*
 * Builds the lock screen and runs the unlock attempts as coroutines. An attempt sets the busy
 * state, clears the old error, waits for LockService, then shows an error if there is one and ends
 * the busy state. The screen never removes itself: a successful unlock reaches LockGate through
 * the service, and the gate replaces the screen. Texts come from the localizations in scope and
 * are set again when the language or the parent changes.
 */
#include "shell/lock_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "shell/lock_service.h"
#include "ui/focus_scope.h"
#include "ui/kit_glyphs.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kMaxColumnWidth = 420;
const QColor kErrorColor(0xB3, 0x26, 0x1E);

// The 72 by 72 logo; a square with a padlock when the program has no logo image.
class LogoView : public QWidget
{
public:
    explicit LogoView(QWidget* parent) : QWidget(parent) { setFixedSize(72, 72); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 16, 16);
        // The clip is set before anything is drawn, so the image and the substitute square get the
        // same rounded corners.
        p.setClipPath(clip);
        const QPixmap logo(QStringLiteral(":/assets/logo.png"));
        if (!logo.isNull()) {
            p.drawPixmap(rect(), logo);
            return;
        }
        p.fillRect(rect(), palette().color(QPalette::AlternateBase));
        // The glyph is centred: 18 + 36 + 18 makes the 72 of the logo.
        paintKitGlyph(p, QRectF(18, 18, 36, 36), KitGlyph::lock, palette().color(QPalette::Highlight));
    }
};

// The 18 by 18 progress circle (stroke 2) shown in the button while busy.
class BusyCircle : public QWidget
{
public:
    explicit BusyCircle(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(18, 18);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_timer.setInterval(16);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // A step of 8 degrees every 16 ms takes 45 ticks for a full turn, about 720 ms.
            m_angle = (m_angle + 8) % 360;
            update();
        });
    }

protected:
    // The timer follows visibility, so a hidden circle causes no wakeups or repaints.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::ButtonText), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise; the negated start makes the
        // circle turn clockwise. The span of 270 degrees leaves a quarter open, and the inset of 1
        // keeps the stroke of 2 inside the widget.
        p.drawArc(QRectF(1, 1, 16, 16), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace

LockScreen::LockScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QLatin1String(kKey));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the page fill the viewport, which the centring needs; in a low window the page keeps
    // its minimum height and scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setBackgroundRole(QPalette::Window);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    page->setBackgroundRole(QPalette::Window);
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget(page);
    column->setMaximumWidth(kMaxColumnWidth);
    // The column takes the width up to its maximum; the stretches centre it.
    pageLayout->addStretch(1);
    // The factor of 1000 against 1 and 1 gives the column nearly all the width until it reaches
    // its maximum. On a page 1000 wide, 952 remain within the margins; the column gets 420 and 266
    // are left on either side.
    pageLayout->addWidget(column, 1000);
    pageLayout->addStretch(1);
    scroll->setWidget(page);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Pairs with the stretch at the end of this layout to centre the column's contents vertically.
    layout->addStretch(1);

    layout->addWidget(new LogoView(column), 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    m_title = new QLabel(column);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(24);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addSpacing(8);

    m_subtitle = new QLabel(column);
    QFont bodyFont = m_subtitle->font();
    bodyFont.setPixelSize(14);
    m_subtitle->setFont(bodyFont);
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_subtitle);
    layout->addSpacing(24);

    m_fieldLabel = new QLabel(column);
    m_fieldLabel->setFont(bodyFont);
    layout->addWidget(m_fieldLabel);
    layout->addSpacing(4);

    m_field = new QLineEdit(column);
    m_field->setObjectName(QStringLiteral("lockPasswordField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    m_field->setMinimumHeight(40);
    m_field->setFont(bodyFont);
    // Asks input methods not to store, predict or capitalize what is typed; these are hints, which
    // a platform may ignore.
    m_field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                 Qt::ImhNoAutoUppercase);
    m_fieldLabel->setBuddy(m_field);
    layout->addWidget(m_field);

    m_biometricAction = m_field->addAction(kitGlyphIcon(KitGlyph::fingerprint, palette().color(QPalette::WindowText)),
                                           QLineEdit::TrailingPosition);
    m_biometricAction->setObjectName(QStringLiteral("lockBiometricAction"));
    // Sets the starting state only; the connection to LockService::changed below keeps it current.
    m_biometricAction->setVisible(LockService::instance().isBiometricEnabled());
    connect(m_biometricAction, &QAction::triggered, this, [this] { _unlockWithBiometrics(); });

    m_errorLabel = new QLabel(column);
    m_errorLabel->setObjectName(QStringLiteral("lockErrorLabel"));
    QFont smallFont = bodyFont;
    smallFont.setPixelSize(12);
    m_errorLabel->setFont(smallFont);
    QPalette errorPalette = m_errorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, kErrorColor);
    m_errorLabel->setPalette(errorPalette);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);
    layout->addSpacing(16);

    m_unlockButton = new QPushButton(column);
    m_unlockButton->setObjectName(QStringLiteral("lockUnlockButton"));
    m_unlockButton->setMinimumHeight(40);
    m_unlockButton->setDefault(true);
    m_unlockButton->setFont(bodyFont);
    m_spinner = new BusyCircle(m_unlockButton);
    m_spinner->hide();
    layout->addWidget(m_unlockButton);
    layout->addStretch(1);

    // Button and Enter start the same coroutine, and its busy check drops a second trigger while
    // an attempt runs. The returned task is not kept, as a QCoro task runs on without its handle.
    connect(m_unlockButton, &QPushButton::clicked, this, [this] { _unlockWithPassword(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { _unlockWithPassword(); });
    // textEdited comes from the user's typing and not from setText(), so a message goes away only
    // once the user starts a new try.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        if (m_error) setError(std::nullopt);
    });
    connect(&LockService::instance(), &LockService::changed, this,
            [this] { m_biometricAction->setVisible(LockService::instance().isBiometricEnabled()); });

    // While shown, the lock screen holds the focus in its field (the pages
    // beneath cannot take it) and gives it back on unlock.
    auto* focus = new FocusScope(this);
    focus->setInitialFocus(m_field);

    // Must come after all the widgets are made, since applyTexts() uses them without null checks.
    applyTexts();
}

const AppLocalizations& LockScreen::l10n() const
{
    // Looked up on each call and not stored, because a new parent can bring other localizations
    // into scope.
    if (const AppLocalizations* scoped = AppLocalizations::of(this)) return *scoped;
    return AppLocalizations::forKind(AppLocalizations::Kind::En);
}

void LockScreen::applyTexts()
{
    const AppLocalizations& t = l10n();
    m_title->setText(t.lockScreenTitle());
    m_subtitle->setText(t.lockScreenSubtitle());
    m_fieldLabel->setText(t.lockScreenPasswordLabel());
    m_biometricAction->setToolTip(t.lockScreenBiometricTooltip());
    m_biometricAction->setText(t.lockScreenBiometricTooltip());
    // A language change during an attempt must not write a caption under the circle. The
    // accessible name stays set, so the blank button still has a name for screen readers.
    m_unlockButton->setText(m_busy ? QString() : t.lockScreenUnlock());
    m_unlockButton->setAccessibleName(t.lockScreenUnlock());
}

void LockScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
}

void LockScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A parent change counts as well, since the localizations are found through the widget's place
    // in the tree.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) applyTexts();
}

// Locks or frees all three inputs together and swaps the button's caption for the circle. On
// release the controls are enabled first, because a disabled field cannot take the focus.
void LockScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_field->setEnabled(!busy);
    m_biometricAction->setEnabled(!busy);
    m_unlockButton->setEnabled(!busy);
    m_unlockButton->setText(busy ? QString() : l10n().lockScreenUnlock());
    // The circle is in no layout, so it is centred by hand from the button's present size: in a
    // button of 420 by 40 it lands at 201, 11.
    m_spinner->move((m_unlockButton->width() - m_spinner->width()) / 2,
                    (m_unlockButton->height() - m_spinner->height()) / 2);
    m_spinner->setVisible(busy);
    // The field gave up the focus while disabled: the next try is typed right away.
    if (!busy && isVisible()) {
        // Reached only while the screen is visible, so one already hidden by LockGate after a
        // successful unlock does not claim the focus. Selecting the text lets the next typing
        // replace the rejected password.
        m_field->setFocus(Qt::OtherFocusReason);
        m_field->selectAll();
    }
}

void LockScreen::setError(std::optional<QString> error)
{
    // The optional and the label change together: nullopt empties and hides the label, while a
    // value shows it.
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

QString LockScreen::_biometricErrorMessage(const AppLocalizations& l10n, const QString& code)
{
    if (code == QLatin1String("biometricUnavailable")) return l10n.lockScreenBiometricUnavailable();
    if (code == QLatin1String("biometricCancelled")) return l10n.lockScreenBiometricCancelled();
    if (code == QLatin1String("biometricNotEnabled")) return l10n.lockScreenBiometricNotEnabled();
    // Takes the codes without a text of their own, such as "passwordRequired", and unknown ones.
    return l10n.lockScreenUnlockFailed();
}

QCoro::Task<void> LockScreen::_unlockWithPassword()
{
    // Nothing suspends between this check and setBusy(true), so two triggers on the GUI thread
    // cannot both get past it. The biometric attempt uses the same flag, so the two kinds exclude
    // each other as well.
    if (m_busy) co_return;
    setBusy(true);
    setError(std::nullopt);
    std::optional<QString> error;
    try {
        // The result has three outcomes: true leaves the error empty, false means a wrong
        // password, and an exception gives the general failure text.
        const bool ok = co_await whileAlive(this, LockService::instance().unlockWithPassword(m_field->text()));
        if (!ok) error = l10n().lockScreenIncorrectPassword();
    } catch (const std::exception&) {
        error = l10n().lockScreenUnlockFailed();
    }
    // The message is set before the release, so it is in place when the field takes the focus
    // again.
    if (error) setError(error);
    setBusy(false);
}

QCoro::Task<void> LockScreen::_unlockWithBiometrics()
{
    if (m_busy) co_return;
    setBusy(true);
    setError(std::nullopt);
    std::optional<QString> error;
    try {
        // No result is read here: a return without an exception counts as success, and failures
        // arrive as exceptions.
        co_await whileAlive(this, LockService::instance().unlockWithBiometrics());
    } catch (const LockException& e) {
        // LockException derives from std::exception, so its handler has to stand first; otherwise
        // its code would be lost and the general text shown.
        error = _biometricErrorMessage(l10n(), e.code());
    } catch (const std::exception&) {
        error = l10n().lockScreenUnlockFailed();
    }
    if (error) setError(error);
    setBusy(false);
}
