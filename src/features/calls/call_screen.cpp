/*
 * Shows one user's call as four stacked pages and picks the page from the state of the shared
 * CallService. refresh() runs on service changes, profile changes and resizes: it chooses the
 * view, fills the shared name labels and drops the video widgets outside the active view. For a
 * call in progress it goes on to refreshActive(), which fetches the video widgets and copies the
 * service's flags to the buttons, and to layoutActive(), which places the overlays by hand. The
 * call buttons just tell the service what to do; the page follows through the service's changed
 * signal.
 */
#include "features/calls/call_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/calls/call_action_button.h"
#include "features/calls/call_peer_identity.h"
#include "features/calls/call_service.h"
#include "features/calls/rtc_video_preview.h"
#include "features/people/profile_picture_widget.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/app_sheet.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"
#include "ui/sheet_scaffold.h"
#include "ui/time_formatting.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTextBoundaryFinder>
#include <QToolButton>

Q_LOGGING_CATEGORY(lcCallScreen, "CallScreen")

namespace {

const QColor kHangUpRed(0xE5, 0x39, 0x35);
const QColor kAcceptGreen(0x43, 0xA0, 0x47);
const QColor kWhite(Qt::white);

// The top and bottom of the call darkened so the texts and controls stay readable.
class CallShade : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        // Positions are fractions of the height. On a page 800 high the top shade fades from alpha
        // 150 to 0 at 200, the picture is clear down to 560, and the lower shade grows to alpha
        // 170 at the bottom edge.
        gradient.setColorAt(0, QColor(0, 0, 0, 150));
        gradient.setColorAt(0.25, QColor(0, 0, 0, 0));
        gradient.setColorAt(0.7, QColor(0, 0, 0, 0));
        gradient.setColorAt(1, QColor(0, 0, 0, 170));
        painter.fillRect(rect(), gradient);
    }
};

// A translucent rounded panel under the controls.
class CallControlsPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 28));
        painter.drawRoundedRect(QRectF(rect()), 24, 24);
    }
};

// Cuts at a grapheme boundary, not after one QChar, so that a surrogate pair or a letter with a
// combining accent stays whole. "anna" gives "A"; an empty text gives "?".
QString firstGrapheme(const QString& text)
{
    if (text.isEmpty()) return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary() returns -1 when it finds no boundary; one QChar is taken then.
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1).toUpper();
}

// The scale multiplies the label's default point size: 10 pt with 1.5 gives 15 pt. It needs a font
// sized in points, since Qt reports -1 for one sized in pixels. Callers that want another
// alignment or background set it afterwards.
QLabel* whiteLabel(const QString& text, qreal scale, bool bold, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QString reasonText(const AppLocalizations& l10n, std::optional<RtcCallEndReason> reason)
{
    // A call without a recorded reason reads as a plain hang-up.
    if (!reason) return l10n.callEndedHangup();
    switch (*reason) {
    case RtcCallEndReason::hangup:
        return l10n.callEndedHangup();
    case RtcCallEndReason::declined:
        return l10n.callEndedDeclined();
    case RtcCallEndReason::busy:
        return l10n.callEndedBusy();
    case RtcCallEndReason::noAnswer:
        return l10n.callEndedNoAnswer();
    case RtcCallEndReason::offline:
        return l10n.callEndedOffline();
    case RtcCallEndReason::notFriends:
        return l10n.callEndedNotFriends();
    case RtcCallEndReason::rateLimited:
        return l10n.callEndedRateLimited();
    case RtcCallEndReason::invalidRequest:
        return l10n.routeInvalidCallRequest();
    case RtcCallEndReason::connectFailed:
        return l10n.callEndedConnectFailed();
    case RtcCallEndReason::mediaFailed:
        return l10n.callEndedMediaFailed();
    case RtcCallEndReason::cancelled:
        return l10n.callEndedCancelled();
    case RtcCallEndReason::error:
        return l10n.callEndedError();
    }
    // The switch has no default, so that a compiler can warn when a new reason is not handled.
    // This line catches values outside the enumeration.
    return l10n.callEndedHangup();
}

} // namespace

// Builds the four pages once; later changes just switch between them and update their texts. The
// pages have to exist before the first refresh(), which writes to labels and widgets of several of
// them whatever the view is.
CallScreen::CallScreen(qint64 peerUid, QWidget* parent) : QWidget(parent), m_peerUid(peerUid)
{
    setObjectName(QStringLiteral("callScreen"));
    // Lets Qt paint the palette's Window colour, which is set to black below, behind the pages.
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    CallService& service = CallService::instance();
    // Only a call with this page's user is this page's to end.
    if (service.peerUid() == peerUid) m_openedCallId = service.callId();
    m_identity = new CallPeerIdentity(peerUid, this);
    connect(m_identity, &CallPeerIdentity::changed, this, &CallScreen::refresh);

    m_views = new QStackedLayout(this);
    m_placeholder = buildPlaceholder();
    m_incoming = buildIncoming();
    m_active = buildActive();
    m_ended = buildEnded();
    for (QWidget* page : {m_placeholder, m_incoming, m_active, m_ended})
        m_views->addWidget(page);

    // The interval of the duration display. The timer is not started here but by refreshActive(),
    // once the call has a connection time.
    m_durationTimer.setInterval(1000);
    connect(&m_durationTimer, &QTimer::timeout, this, &CallScreen::refreshActive);
    connect(&service, &CallService::changed, this, &CallScreen::refresh);
    // A profile found in the local store makes load() emit changed() before it returns, so
    // refresh() can already run inside this call. The refresh() after it covers the case where the
    // profile is still on its way.
    m_identity->load();
    refresh();
}

CallScreen::~CallScreen()
{
    CallService& service = CallService::instance();
    // The ids are compared so that a newer call, begun after this page opened, is left running.
    // hangup() takes effect before it returns: the state is ended and lastPeerUid() is set when
    // the next condition reads them. Its changed signal still reaches refresh() on this page,
    // which works because the members are destroyed after this body.
    if (m_openedCallId && service.callId() == m_openedCallId && service.isBusy()) service.hangup();
    if ((service.state() == RtcCallState::ended || service.state() == RtcCallState::failed) &&
        service.lastPeerUid() == m_peerUid) {
        // Nobody shows the finished call any more (also the one just hung up
        // here): back to idle, so that the next invite is taken instead of
        // being answered "busy".
        service.resetFinishedCall();
    }
}

QWidget* CallScreen::buildPlaceholder()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->addStretch();
    auto* icon = new QLabel(page);
    // Drawn for the screen's pixel ratio, so that the glyph stays sharp on dense displays.
    icon->setPixmap(
        Symbols::pixmap(kitGlyphSymbol(KitGlyph::videocamOff), 56, QColor(255, 255, 255, 180), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addWidget(whiteLabel(l10n.callNoActiveCall(), 1.2, false, page));
    column->addSpacing(16);
    auto* close = new KitButton(KitButton::Kind::filled, l10n.callClose(), false, page);
    close->setObjectName(QStringLiteral("callPlaceholderClose"));
    // Remembered for closeButton(), which gives out the button of the view shown.
    m_placeholderClose = close;
    connect(close, &QAbstractButton::clicked, this, &CallScreen::close);
    column->addWidget(close, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

// The name and the letter are left empty here. The labels are put in m_nameLabels and
// m_letterAvatars, and refresh() fills whatever is in those lists; a new label that shows the
// peer's name has to be added there too.
QWidget* CallScreen::buildIncoming()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->addStretch();
    auto* avatar = whiteLabel(QString(), 2.4, true, page);
    avatar->setFixedSize(88, 88);
    // Replaces the style sheet set by whiteLabel(), so the text colour has to be repeated. The
    // radius of 44 is half the side of 88, which makes the square a circle.
    avatar->setStyleSheet(QStringLiteral("color: white; background: #37474F; border-radius: 44px;"));
    m_letterAvatars << avatar;
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* name = whiteLabel(QString(), 1.5, true, page);
    m_nameLabels << name;
    column->addWidget(name);
    column->addWidget(whiteLabel(l10n.callIncomingVideo(), 1.0, false, page));
    column->addSpacing(40);
    auto* row = new QHBoxLayout;
    row->setSpacing(56);
    row->addStretch();
    auto* decline = new CallActionButton(kitGlyphSymbol(KitGlyph::callEnd), l10n.callDecline(), kHangUpRed, page);
    decline->setObjectName(QStringLiteral("callDecline"));
    // Declining does not leave the page: the service goes to ended, and refresh() then shows the
    // ended view.
    connect(decline, &QAbstractButton::clicked, this, [] { CallService::instance().declineCall(); });
    auto* accept = new CallActionButton(kitGlyphSymbol(KitGlyph::videocam), l10n.callAccept(), kAcceptGreen, page);
    accept->setObjectName(QStringLiteral("callAccept"));
    // The returned task is not awaited. The coroutine runs on by itself, and the page learns of
    // its progress through the service's changed signal.
    connect(accept, &QAbstractButton::clicked, this, [] { CallService::instance().acceptCall(); });
    row->addWidget(decline);
    row->addWidget(accept);
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
    return page;
}

// The page gets no layout, because its parts overlap: video or fallback at the back, then the
// shade, the preview and the controls. layoutActive() sets their geometry and stacking order, so a
// part added here needs a place there as well.
QWidget* CallScreen::buildActive()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* page = new QWidget(this);

    // Without remote video: the other party's picture and name on a dark ground.
    m_fallback = new QWidget(page);
    // The ground has to be filled explicitly; a child widget does not paint its palette's Window
    // colour by default.
    m_fallback->setAutoFillBackground(true);
    QPalette dark = m_fallback->palette();
    dark.setColor(QPalette::Window, QColor(0x12, 0x16, 0x1A));
    m_fallback->setPalette(dark);
    auto* fallbackColumn = new QVBoxLayout(m_fallback);
    fallbackColumn->addStretch();
    m_fallbackPicture = new ProfilePictureWidget(std::nullopt, 52, m_fallback);
    fallbackColumn->addWidget(m_fallbackPicture, 0, Qt::AlignHCenter);
    fallbackColumn->addSpacing(12);
    auto* fallbackName = whiteLabel(QString(), 1.3, true, m_fallback);
    m_nameLabels << fallbackName;
    fallbackColumn->addWidget(fallbackName);
    fallbackColumn->addStretch();

    m_shade = new CallShade(page);
    // The shade covers the whole page, so mouse events are let through to what lies under it.
    m_shade->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_topBar = new QWidget(page);
    auto* top = new QHBoxLayout(m_topBar);
    top->setContentsMargins(8, 8, 16, 8);
    auto* back = new QToolButton(m_topBar);
    back->setObjectName(QStringLiteral("callBack"));
    back->setIcon(Symbols::icon(kitGlyphSymbol(KitGlyph::arrowBack), kWhite));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setToolTip(l10n.callHangUp());
    back->setAccessibleName(l10n.callHangUp());
    // The arrow ends the call instead of going back, which is why its tooltip is the hang-up text.
    // The page stays open and turns to the ended view.
    connect(back, &QToolButton::clicked, this, [] { CallService::instance().hangup(); });
    top->addWidget(back);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* name = whiteLabel(QString(), 1.2, true, m_topBar);
    // whiteLabel() centres its text; the title and the status line stand at the left, next to the
    // arrow.
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_nameLabels << name;
    m_status = whiteLabel(QString(), 0.95, false, m_topBar);
    m_status->setObjectName(QStringLiteral("callStatus"));
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->addWidget(name);
    titles->addWidget(m_status);
    top->addLayout(titles, 1);

    m_waiting = whiteLabel(l10n.callWaitingForPeer(), 1.0, false, page);

    m_controls = new CallControlsPanel(page);
    auto* row = new QHBoxLayout(m_controls);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(16);
    m_mute = new CallActionButton(kitGlyphSymbol(KitGlyph::mic), l10n.callMute(), kWhite, m_controls);
    m_mute->setObjectName(QStringLiteral("callMute"));
    // A click flips the button's own checked state before the service has done anything.
    // refreshActive() later sets it from the service, where checked means that the microphone is
    // off. The camera button works the same way.
    m_mute->setCheckable(true);
    connect(m_mute, &QAbstractButton::clicked, this, [] { CallService::instance().toggleMute(); });
    m_camera = new CallActionButton(kitGlyphSymbol(KitGlyph::videocam), l10n.callCameraOff(), kWhite, m_controls);
    m_camera->setObjectName(QStringLiteral("callCamera"));
    m_camera->setCheckable(true);
    connect(m_camera, &QAbstractButton::clicked, this, [] { CallService::instance().toggleCamera(); });
    auto* flip =
        new CallActionButton(kitGlyphSymbol(KitGlyph::cameraSwitch), l10n.callSwitchCamera(), kWhite, m_controls);
    flip->setObjectName(QStringLiteral("callSwitchCamera"));
    // Opens the list of cameras; it does not flip between two.
    connect(flip, &QAbstractButton::clicked, this, &CallScreen::pickCamera);
    auto* hangUp = new CallActionButton(kitGlyphSymbol(KitGlyph::callEnd), l10n.callHangUp(), kHangUpRed, m_controls);
    hangUp->setObjectName(QStringLiteral("callHangUp"));
    connect(hangUp, &QAbstractButton::clicked, this, [] { CallService::instance().hangup(); });
    for (CallActionButton* button : {m_mute, m_camera, static_cast<CallActionButton*>(flip), hangUp})
        row->addWidget(button);
    return page;
}

// Serves both ways a call can finish, ended and failed, which differ here just in the reason text
// that refresh() puts into m_reason.
QWidget* CallScreen::buildEnded()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->addStretch();
    auto* icon = new QLabel(page);
    icon->setFixedSize(88, 88);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background: #263238; border-radius: 44px;"));
    icon->setPixmap(Symbols::pixmap(kitGlyphSymbol(KitGlyph::callEnd), 40, kHangUpRed, devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* name = whiteLabel(QString(), 1.4, true, page);
    m_nameLabels << name;
    column->addWidget(name);
    m_reason = whiteLabel(QString(), 1.0, false, page);
    m_reason->setObjectName(QStringLiteral("callEndReason"));
    m_reason->setWordWrap(true);
    column->addWidget(m_reason);
    column->addSpacing(28);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addStretch();
    auto* retry = new KitButton(KitButton::Kind::tonal, l10n.callRetry(), false, page);
    retry->setObjectName(QStringLiteral("callRetry"));
    retry->setLeadingIcon(Symbols::icon(kitGlyphSymbol(KitGlyph::refresh), KitRole::onSecondaryContainer));
    connect(retry, &QAbstractButton::clicked, this, [this] {
        // A coroutine that takes the page as a parameter, since the captures of a temporary lambda
        // are gone once it first suspends. The page is used again after the await, hence
        // whileAlive.
        [](CallScreen* screen) -> QCoro::Task<void> {
            // False means that no invite went out, for example because the peer could not be made.
            // The remembered call id is left as it was then.
            const bool started = co_await whileAlive(screen, CallService::instance().retryCall());
            // The page follows the new call.
            if (started) screen->m_openedCallId = CallService::instance().callId();
        }(this);
    });
    auto* close = new KitButton(KitButton::Kind::filled, l10n.callClose(), false, page);
    close->setObjectName(QStringLiteral("callEndedClose"));
    m_endedClose = close;
    close->setLeadingIcon(Symbols::icon(kitGlyphSymbol(KitGlyph::close), KitRole::onPrimary));
    connect(close, &QAbstractButton::clicked, this, [this] {
        // Back to idle first, so that the service can take a new invite while the router leaves
        // the page.
        CallService::instance().resetFinishedCall();
        // The local button is also called close, so the method needs this-> to be found.
        this->close();
    });
    row->addWidget(retry);
    row->addWidget(close);
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
    return page;
}

// Derives everything shown from the service and the identity and keeps no state of its own beyond
// the view, so it can be called at any time and repeatedly.
void CallScreen::refresh()
{
    const CallService& service = CallService::instance();
    const RtcCallState state = service.state();
    // A call with somebody else leaves this page on the placeholder: the page of 42 shows nothing
    // of a call with 7. A finished call has no peerUid any more, so it passes this test and is
    // matched by lastPeerUid further down.
    if (service.peerUid() && *service.peerUid() != m_peerUid)
        m_view = View::placeholder;
    else if (state == RtcCallState::incoming)
        m_view = View::incoming;
    else if (state == RtcCallState::outgoing || state == RtcCallState::connecting || state == RtcCallState::connected)
        m_view = View::active;
    else if (state == RtcCallState::ended || state == RtcCallState::failed)
        m_view = View::ended;
    else
        m_view = View::placeholder;
    // An ended call of another uid is not this page's either.
    if (m_view == View::ended && service.lastPeerUid() != m_peerUid) m_view = View::placeholder;

    const QString name = m_identity->name();
    // The full name is elided anew each time, so it grows back when the window gets wider. A page
    // 400 wide allows 352 pixels; below 168 the limit stays at 120.
    for (QLabel* label : std::as_const(m_nameLabels))
        label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, std::max(120, width() - 48)));
    for (QLabel* avatar : std::as_const(m_letterAvatars))
        avatar->setText(firstGrapheme(name));
    m_fallbackPicture->setImageUrl(m_identity->avatar());

    // Outside a call in progress the video widgets are deleted. The next call has another peer,
    // and refreshActive() fetches that peer's widgets because the pointers are null again.
    if (m_view != View::active) {
        dropVideo();
        m_durationTimer.stop();
    }
    if (m_view == View::ended) m_reason->setText(endReasonText());
    if (m_view == View::active) refreshActive();
    QWidget* page = m_view == View::incoming ? m_incoming
                    : m_view == View::active ? m_active
                    : m_view == View::ended  ? m_ended
                                             : m_placeholder;
    // Switched last, after the texts are set, so that a page does not come up with those of the
    // previous call.
    m_views->setCurrentWidget(page);
}

// Runs on service changes and on each tick of the duration timer, so it has to be cheap and must
// not disturb what is already in place.
void CallScreen::refreshActive()
{
    CallService& service = CallService::instance();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Asked for until the service has a widget to give, then kept for the rest of the call. The
    // page becomes its parent. The pointer is a QPointer, so it turns null by itself if the widget
    // is deleted elsewhere.
    if (!m_localView) {
        m_localView = service.localVideo();
        if (m_localView) {
            m_localView->setParent(m_active);
            m_localView->setObjectName(QStringLiteral("callLocalPreview"));
            m_localView->show();
        }
    }
    // The remote widget may come much later than the local one. The service emits changed when a
    // remote track arrives, which leads back here.
    if (!m_remoteView) {
        m_remoteView = service.remoteVideo();
        if (m_remoteView) {
            m_remoteView->setParent(m_active);
            m_remoteView->setObjectName(QStringLiteral("callRemoteVideo"));
            m_remoteView->show();
        }
    }
    m_fallback->setVisible(!m_remoteView);
    m_status->setText(statusText());
    const bool connected = service.state() == RtcCallState::connected;
    // The waiting text goes as soon as the call is connected or there is remote video, whichever
    // comes first.
    m_waiting->setVisible(!connected && !m_remoteView);
    // start() on a running timer would begin its second anew, and this method runs on every tick,
    // hence the check.
    if (service.connectedAt() && !m_durationTimer.isActive()) m_durationTimer.start();
    if (!service.connectedAt()) m_durationTimer.stop();

    // setChecked() does not emit clicked, so bringing the button in line with the service does not
    // toggle the microphone again.
    m_mute->setChecked(!service.micEnabled());
    m_mute->setSymbol(kitGlyphSymbol(service.micEnabled() ? KitGlyph::mic : KitGlyph::micOff));
    m_mute->setLabel(service.micEnabled() ? l10n.callMute() : l10n.callUnmute());
    m_camera->setChecked(!service.cameraEnabled());
    m_camera->setSymbol(kitGlyphSymbol(service.cameraEnabled() ? KitGlyph::videocam : KitGlyph::videocamOff));
    m_camera->setLabel(service.cameraEnabled() ? l10n.callCameraOff() : l10n.callCameraOn());
    // Laid out last, since the new labels can change the size hint of the controls.
    layoutActive();
}

// With a page of 400 by 800, controls of 300 by 90 and a waiting text 20 high, the controls stand
// at x 50 and y 800 - 90 - 24 = 686, and the text at y 686 - 20 - 12 = 654.
void CallScreen::layoutActive()
{
    const QRect area = m_active->rect();
    if (m_remoteView) m_remoteView->setGeometry(area);
    m_fallback->setGeometry(area);
    m_shade->setGeometry(area);
    m_topBar->setGeometry(0, 0, area.width(), m_topBar->sizeHint().height());
    const QSize controls = m_controls->sizeHint();
    const int controlsTop = area.height() - controls.height() - 24;
    m_controls->setGeometry((area.width() - controls.width()) / 2, controlsTop, controls.width(), controls.height());
    const int waitingHeight = m_waiting->sizeHint().height();
    m_waiting->setGeometry(0, controlsTop - waitingHeight - 12, area.width(), waitingHeight);
    if (m_localView) {
        // An upright 9:16 box, 112 wide and 199 high (199.1 rounded), 16 from the right edge. On a
        // page 400 wide it starts at x 272.
        const QRect box(area.width() - 16 - 112, 92, 112, qRound(112 * 16 / 9.0));
        m_localView->setGeometry(box);
        QPainterPath rounded;
        // The mask clips the preview to rounded corners. It is in the widget's own coordinates, so
        // the rectangle starts at 0, 0 and not at the box's position.
        rounded.addRoundedRect(QRectF(0, 0, box.width(), box.height()), 12, 12);
        m_localView->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    }
    // Each raise() puts a widget on top of its siblings, so the order of these calls is the
    // stacking order. The fallback and the remote video are not raised and stay under the shade;
    // the controls end up topmost.
    m_shade->raise();
    if (m_localView) m_localView->raise();
    m_topBar->raise();
    m_waiting->raise();
    m_controls->raise();
}

void CallScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The elided names depend on the width, and the active page has no layout that would follow
    // the new size, so a full refresh is needed.
    refresh();
}

// Deletes at once instead of later. The QPointers become null with that, and deleting a null
// pointer does nothing, so repeated calls are harmless.
void CallScreen::dropVideo()
{
    delete m_localView.data();
    delete m_remoteView.data();
}

QAbstractButton* CallScreen::closeButton() const
{
    if (m_view == View::placeholder) return m_placeholderClose;
    if (m_view == View::ended) return m_endedClose;
    return nullptr;
}

QString CallScreen::statusText() const
{
    const CallService& service = CallService::instance();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    switch (service.state()) {
    case RtcCallState::outgoing:
        return l10n.callCalling();
    case RtcCallState::connecting:
        return l10n.callConnecting();
    case RtcCallState::connected: {
        if (!service.connectedAt()) return QString();
        // Worked out from the start time on each call, not counted in ticks, so late or skipped
        // ticks do not make the display drift.
        const auto elapsed = std::chrono::milliseconds(service.connectedAt()->msecsTo(QDateTime::currentDateTime()));
        return formatDuration(elapsed);
    }
    // The other states have no status line; the views that belong to them carry their own texts.
    default:
        return QString();
    }
}

QString CallScreen::endReasonText() const
{
    return reasonText(AppLocalizations::forContext(this), CallService::instance().endReason());
}

// Lists the cameras, lets the user pick one in a sheet and hands its device id to the service.
// Each step can end the run: a failed listing and an empty list show a message, while a sheet
// closed without a choice changes nothing.
void CallScreen::pickCamera()
{
    [](CallScreen* screen) -> QCoro::Task<void> {
        QList<RtcCameraDevice> cameras;
        bool failed = false;
        try {
            cameras = co_await whileAlive(screen, CallService::instance().listCameras());
        } catch (const std::exception& e) {
            qCWarning(lcCallScreen) << "Failed to list cameras" << e.what();
            failed = true;
        }
        const AppLocalizations& l10n = AppLocalizations::forContext(screen);
        if (failed) {
            OrvaneSnackbarService::instance().showError(l10n.callCameraListFailed());
            co_return;
        }
        // Also the case when the call has ended meanwhile: the service returns an empty list
        // without a peer.
        if (cameras.isEmpty()) {
            OrvaneSnackbarService::instance().show(l10n.callNoCamera());
            co_return;
        }
        const AppSheet::Builder builder = [&l10n, cameras]() {
            auto* sheet = new SheetScaffold(l10n.callSwitchCamera(), 0.6);
            sheet->setObjectName(QStringLiteral("cameraSheet"));
            auto* body = new QWidget(sheet);
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 12);
            for (int i = 0; i < cameras.size(); ++i) {
                // A camera without a name gets a number counted from 1, so the one at index 0 ends
                // in "1".
                const QString label = cameras.at(i).label.isEmpty() ? l10n.callUnnamedCamera() + QString::number(i + 1)
                                                                    : cameras.at(i).label;
                // Each tile closes the sheet with its index, not with the device id; the index is
                // looked up in the same list below.
                auto* tile = new SettingNavTile(
                    Symbols::icon(kitGlyphSymbol(KitGlyph::videocam), KitRole::onSurfaceVariant), label, QString(),
                    [sheet, i] { AppSheet::closeWith(sheet, QVariant(i)); }, true, body);
                tile->setObjectName(QStringLiteral("camera%1").arg(i));
                tile->chevron()->hide();
                column->addWidget(tile);
            }
            sheet->setBody(body);
            return sheet;
        };
        const std::optional<int> chosen = co_await whileAlive(screen, showAppSheet<int>(screen, builder));
        // The index comes back through a QVariant, so its range is checked before it is used on
        // the list.
        if (!chosen || *chosen < 0 || *chosen >= cameras.size()) co_return;
        try {
            // The service logs the failure and throws it on, which is how it gets here to be shown
            // to the user.
            co_await whileAlive(screen, CallService::instance().switchCamera(cameras.at(*chosen).deviceId));
        } catch (const std::exception& e) {
            qCWarning(lcCallScreen) << "Failed to switch camera" << e.what();
            OrvaneSnackbarService::instance().showError(AppLocalizations::forContext(screen).callSwitchFailed());
        }
    }(this);
}

// Hides QWidget::close() on purpose of navigation: it goes one step back in the router and leaves
// the widget itself alone. Without a router it does nothing.
void CallScreen::close()
{
    if (AppRouter* router = appRouterOf(this)) router->back();
}
