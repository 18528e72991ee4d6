/*
 * Builds a page with one row per sample notification, each with a button for the in-app banner and
 * one for the system notification. The rebuild step makes the rows and stores their buttons and
 * notifications in parallel lists, so one row number finds all three. It runs at construction and
 * again on settings changes, and a click sends the notification made at the last rebuild. The page
 * can stand alone or, through open, cover a host page with its own title bar.
 */
#include "features/notifications/notification_test_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/notifications/app_notification_service.h"
#include "features/notifications/notification_presentation.h"
#include "models/settings_service.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/divider_line.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using NotificationPresentation::l10nOf;

namespace {

QToolButton* tonalButton(QWidget* parent, NotificationGlyph glyph, const QString& tooltip)
{
    auto* button = new QToolButton(parent);
    // Colours are resolved here and fixed into the icon and the style sheet, so a button keeps
    // them until rebuild replaces it.
    button->setIcon(notificationGlyphIcon(glyph, KitStyle::color(parent, KitRole::onSecondaryContainer), 20));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(40, 40);
    button->setToolTip(tooltip);
    // A radius of 20 is half the fixed size of 40, which makes the button a circle. HexArgb keeps
    // the 0.12 alpha of the disabled colour, which plain name() would drop.
    button->setStyleSheet(
        QStringLiteral("QToolButton{background:%1;border-radius:20px;border:none;}"
                       "QToolButton:disabled{background:%2;}")
            .arg(KitStyle::color(parent, KitRole::secondaryContainer).name(),
                 KitStyle::withAlpha(KitStyle::color(parent, KitRole::onSurface), 0.12).name(QColor::HexArgb)));
    return button;
}

QLabel* circleIcon(QWidget* parent, NotificationGlyph glyph)
{
    const int size = 40;
    // The pixmap has 80 by 80 device pixels at ratio 2, so the painter works in 40 by 40 logical
    // units and the 20-unit glyph at 10,10 sits in the centre. The ratio has to be set before the
    // painter opens.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KitStyle::color(parent, KitRole::primaryContainer));
    p.drawEllipse(QRectF(0, 0, size, size));
    paintNotificationGlyph(p, QRectF(10, 10, 20, 20), glyph, KitStyle::color(parent, KitRole::onPrimaryContainer));
    p.end();
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setFixedSize(size, size);
    return label;
}

} // namespace

NotificationTestScreen::NotificationTestScreen(QWidget* parent) : PlainOverlayPage(parent)
{
    setObjectName(QStringLiteral("notification-test-screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(l10nOf(this).notifTestTitle(), this);
    // Kept so that open can reuse the text for its title bar and hide this label.
    m_title = title;
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    title->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(title);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* host = new QWidget(scroll);
    m_rows = new QVBoxLayout(host);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    scroll->setWidget(host);
    layout->addWidget(scroll, 1);
    // Every settings change rebuilds the rows, so the buttons follow the notification settings.
    connect(&SettingsService::instance(), &SettingsService::changed, this, &NotificationTestScreen::rebuild);
    rebuild();
}

NotificationTestScreen* NotificationTestScreen::open(QWidget* host)
{
    if (!host) return nullptr;
    AppRouter* router = appRouterOf(host);
    // A host inside the router's current page is replaced by that page, so the screen covers the
    // whole page and not just the widget that asked for it.
    if (router && router->currentPage() && router->currentPage()->isAncestorOf(host)) host = router->currentPage();
    auto* screen = new NotificationTestScreen();
    screen->setAutoFillBackground(true);
    // As a page the plain title gives way to a title bar with a way back.
    auto* bar = new PageTitleBar(screen->m_title->text(), PageTitleBar::Back::own,
                                 AppLocalizations::forContext(screen).routeBack(), screen);
    bar->backButton()->setObjectName(QStringLiteral("notificationTestBack"));
    screen->m_title->hide();
    // The cast holds because the constructor installs a QVBoxLayout; index 0 puts the bar above
    // the scrolling rows.
    static_cast<QVBoxLayout*>(screen->layout())->insertWidget(0, bar);
    connect(bar, &PageTitleBar::backClicked, screen, &NotificationTestScreen::closePage);
    screen->coverHost(host);
    return screen;
}

// The order here is the row order: the announcement is entry 2, so its buttons are named
// test-in-app-2 and test-system-2.
QList<NotificationTestScreen::Sample> NotificationTestScreen::samples() const
{
    const AppLocalizations& l10n = l10nOf(this);
    return {
        {l10n.notifTestPrivate(), NotificationGlyph::person, QStringLiteral("/chat/U10001"),
         QStringLiteral("message.private")},
        {l10n.notifTestGroup(), NotificationGlyph::group, QStringLiteral("/chat/G10001"),
         QStringLiteral("message.group")},
        {l10n.notifTestAnnouncement(), NotificationGlyph::campaign, QStringLiteral("/announcement"),
         QStringLiteral("announcement.created")},
        {l10n.notifTestForum(), NotificationGlyph::forum, QStringLiteral("/forum"),
         QStringLiteral("forum.post.mentioned")},
        {l10n.notifTestInvitation(), NotificationGlyph::personAdd, QStringLiteral("/account"),
         QStringLiteral("friend.request")},
        {l10n.notifTestGeneral(), NotificationGlyph::bell, QStringLiteral("/account"),
         QStringLiteral("notification.general")},
    };
}

AppNotification NotificationTestScreen::notificationFor(const Sample& sample) const
{
    // Shared by all instances of the screen. The clock counts in milliseconds, so two calls at
    // millisecond 5 give 5000 and then 5001, as the last value plus one wins over the repeated
    // time.
    static qint64 lastMicros = 0;
    // Two rows built within one microsecond still get distinct ids.
    const qint64 micros = std::max(QDateTime::currentMSecsSinceEpoch() * 1000, lastMicros + 1);
    lastMicros = micros;
    AppNotification n;
    n.id = QStringLiteral("%1:%2").arg(sample.event).arg(micros);
    n.title = sample.title;
    n.body = l10nOf(this).notifTestBody();
    n.subtitle = sample.event;
    n.route = sample.route;
    n.event = sample.event;
    return n;
}

void NotificationTestScreen::rebuild()
{
    // takeAt hands the layout item to the caller, so it is deleted here. Its widget goes through
    // deleteLater, which lets a handler still running in an old row finish first. The stretch at
    // the end has no widget, hence the test.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // These lists must be emptied together with the rows: they hold raw pointers to the old
    // buttons, and their indexes have to stay in step.
    m_inApp.clear();
    m_system.clear();
    m_rowNotifications.clear();
    const AppLocalizations& l10n = l10nOf(this);
    AppNotificationService& presenter = AppNotificationService::instance();
    const QList<Sample> list = samples();
    for (int i = 0; i < list.size(); ++i) {
        const Sample& sample = list.at(i);
        // Made once per row, so both buttons share one id and repeated clicks reuse it until the
        // next rebuild.
        const AppNotification notification = notificationFor(sample);
        auto* row = new QWidget();
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(16, 10, 16, 10);
        rowLayout->setSpacing(12);
        rowLayout->addWidget(circleIcon(row, sample.glyph));
        auto* texts = new QVBoxLayout();
        auto* title = new QLabel(sample.title, row);
        auto* subtitle = new QLabel(notification.body, row);
        subtitle->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        rowLayout->addLayout(texts, 1);
        auto* inApp = tonalButton(row, NotificationGlyph::bell, l10n.notifTestInApp());
        inApp->setObjectName(QStringLiteral("test-in-app-%1").arg(i));
        // Evaluated once, when the row is built; a later settings change reaches the button
        // through a new rebuild.
        inApp->setEnabled(presenter.canShowInApp(notification));
        connect(inApp, &QToolButton::clicked, this,
                [notification] { AppNotificationService::instance().showInAppTest(notification); });
        auto* system = tonalButton(row, NotificationGlyph::editNotification, l10n.notifTestSystem());
        system->setObjectName(QStringLiteral("test-system-%1").arg(i));
        system->setEnabled(presenter.canShowSystem(notification));
        // Passes only the row number; triggerSystem looks up the notification when clicked, while
        // the in-app button carries its own copy.
        connect(system, &QToolButton::clicked, this, [this, i] { triggerSystem(i); });
        rowLayout->addWidget(inApp);
        rowLayout->addWidget(system);
        m_rows->addWidget(row);
        // Dividers go between rows only, so six samples get five.
        if (i + 1 < list.size()) {
            auto* divider = dividerLine(nullptr, this);
            m_rows->addWidget(divider);
        }
        m_inApp.append(inApp);
        m_system.append(system);
        m_rowNotifications.append(notification);
    }
    // Takes up the spare height so that the rows stay at the top.
    m_rows->addStretch(1);
}

QCoro::Task<void> NotificationTestScreen::triggerSystem(int row)
{
    // Copied before the wait, because a rebuild in the meantime clears the list. A row out of
    // range gives a default-constructed notification. The text below is fetched early too, so the
    // code after the wait uses only locals.
    const AppNotification notification = m_rowNotifications.value(row);
    const QString unavailable = l10nOf(this).notifTestSystemUnavailable();
    const bool shown = co_await whileAlive(this, AppNotificationService::instance().showSystemTest(notification));
    if (!shown) OrvaneSnackbarService::instance().show(unavailable);
}
