/*
 * Measures whether a list of hosts accepts TCP connections on one port and shows a row for each.
 * run() fetches the base address, derives the hosts and the port from it and the override entries,
 * and dials them one by one into a local list. Only when the loop ends does that list replace
 * m_results, from which the rows are rebuilt. setRunning() brackets the whole check and keeps the
 * button and its progress circle in step with m_running.
 */
#include "features/account/connectivity_self_check_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/account/permission_presentation.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/layout_items.h"
#include "ui/page_title_bar.h"
#include "ui/scrollable_fill.h"
#include "ui/symbol_icons.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorosignal.h>

#include <exception>

Q_LOGGING_CATEGORY(lcConnectivitySelfCheck, "ConnectivitySelfCheckScreen")

namespace {

// Trims the text and strips one pair of brackets, so "[::1]" becomes "::1", the form a socket
// takes as an address. "[]" becomes empty, which hostsToCheck() then drops.
QString unbracketedHost(QString host)
{
    host = host.trimmed();
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    return host;
}

} // namespace

ConnectivitySelfCheckScreen::ConnectivitySelfCheckScreen(QWidget* parent) : PlainOverlayPage(parent)
{
    setObjectName(QStringLiteral("connectivitySelfCheckScreen"));
    setAutoFillBackground(true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new PageTitleBar(l10n.selfCheckTitle(), PageTitleBar::Back::own, l10n.routeBack(), this);
    bar->titleLabel()->setObjectName(QStringLiteral("selfCheckTitle"));
    m_back = bar->backButton();
    m_back->setObjectName(QStringLiteral("selfCheckBack"));
    connect(bar, &PageTitleBar::backClicked, this, &ConnectivitySelfCheckScreen::closePage);
    column->addWidget(bar);

    auto* buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(16, 8, 16, 8);
    m_button = new KitButton(KitButton::Kind::filled, l10n.selfCheckTitle(), false, this);
    m_button->setObjectName(QStringLiteral("selfCheckRun"));
    m_button->setMinimumHeight(44);
    m_button->setLeadingIcon(kitGlyphIcon(KitGlyph::networkCheck, KitRole::onPrimary));
    connect(m_button, &QAbstractButton::clicked, this, [this] { run(); });
    // A child of the button outside any layout, so setRunning() has to place it by hand.
    m_spinner = new InlineLoadingIndicator(18, 0, m_button);
    m_spinner->setObjectName(QStringLiteral("selfCheckSpinner"));
    m_spinner->hide();
    buttonRow->addWidget(m_button);
    column->addLayout(buttonRow);

    m_body = new QStackedWidget(this);
    m_intro = new QLabel(l10n.selfCheckIntro(), m_body);
    m_intro->setObjectName(QStringLiteral("selfCheckIntro"));
    m_intro->setAlignment(Qt::AlignCenter);
    m_intro->setWordWrap(true);
    m_rowsHost = new QWidget();
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // The stretch stays the last item and pushes the rows to the top; rebuildRows() inserts in
    // front of it.
    m_rows->addStretch(1);
    auto* scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_rowsHost);
    // The order fixes the indexes rebuildRows() switches between: 0 for the introduction, 1 for
    // the rows.
    m_body->addWidget(m_intro);
    m_body->addWidget(scroll);
    column->addWidget(m_body, 1);
}

ConnectivitySelfCheckScreen* ConnectivitySelfCheckScreen::open(QWidget* context)
{
    QWidget* host = context;
    AppRouter* router = appRouterOf(context);
    // A router that shows no page yet leaves context itself as the host.
    if (router && router->currentPage()) host = router->currentPage();
    auto* screen = new ConnectivitySelfCheckScreen();
    screen->coverHost(host);
    return screen;
}

QStringList ConnectivitySelfCheckScreen::hostsToCheck(const QUrl& base, const QList<IpOverrideEntry>& entries)
{
    QStringList hosts;
    const auto add = [&hosts](const QString& raw) {
        const QString host = unbracketedHost(raw);
        // The comparison is textual and ignores case, and the first spelling wins. Two different
        // notations of one IPv6 address therefore both stay in the list.
        if (!host.isEmpty() && !hosts.contains(host, Qt::CaseInsensitive)) hosts << host;
    };
    add(base.host());
    for (const IpOverrideEntry& entry : entries)
        add(entry.ip);
    return hosts;
}

int ConnectivitySelfCheckScreen::portFor(const QUrl& base)
{
    // QUrl gives -1 when the address names no port; that and 0 both fall through to the scheme's
    // default.
    if (base.port() > 0) return base.port();
    return base.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
}

QString ConnectivitySelfCheckScreen::elapsedText(qint64 micros, const AppLocalizations& l10n)
{
    // Integer division: 12999 microseconds show as 12, and anything below 1000 as 0.
    return l10n.selfCheckMillis(QString::number(micros / 1000));
}

QCoro::Task<ConnectivitySelfCheckScreen::CheckResult> ConnectivitySelfCheckScreen::dial(QString host, int port,
                                                                                        int timeoutMs)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    QTcpSocket socket;
    // Whichever comes first, the connection, an error or the time limit, ends the wait.
    QTimer done;
    // Each outcome starts this zero-length timer instead of resuming the coroutine directly. An
    // error raised inside connectToHost() is thus not missed, since the timeout arrives only from
    // the event loop, after the wait below has begun. It also means the socket is not destroyed
    // from within its own signal.
    done.setSingleShot(true);
    QTimer limit;
    limit.setSingleShot(true);
    bool connected = false;
    // The timer is the context object, so these connections end with it and no lambda runs on
    // locals that are already destroyed.
    QObject::connect(&socket, &QAbstractSocket::connected, &done, [&connected, &done] {
        connected = true;
        done.start(0);
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &done, [&done] { done.start(0); });
    QObject::connect(&limit, &QTimer::timeout, &done, [&done] { done.start(0); });
    // Started before connectToHost(), so looking up the host name counts against the limit too.
    limit.start(timeoutMs);
    socket.connectToHost(host, static_cast<quint16>(port));
    co_await qCoro(&done, &QTimer::timeout);
    limit.stop();
    // The signal alone is not enough: a connection dropped before the coroutine resumed counts as
    // failed.
    bool ok = connected && socket.state() == QAbstractSocket::ConnectedState;
    if (ok) {
        socket.disconnectFromHost();
        // With nothing left to write the socket may already be closed here; waiting is needed only
        // while it is still closing, and that wait has a limit of its own.
        if (socket.state() != QAbstractSocket::UnconnectedState)
            co_await qCoro(socket).waitForDisconnected(std::chrono::milliseconds(timeoutMs));
    } else {
        socket.abort();
    }
    // Read after the close, so closing is part of the figure. Nanoseconds become microseconds:
    // 12345678 gives 12345, shown later as 12 ms.
    co_return CheckResult{host, ok, stopwatch.nsecsElapsed() / 1000};
}

QCoro::Task<> ConnectivitySelfCheckScreen::run()
{
    if (m_running) co_return;
    setRunning(true);
    // Collected apart from m_results, so the previous rows stay visible until this check is over.
    QList<CheckResult> results;
    try {
        const QString baseText = co_await whileAlive(this, OvApiClient::instance().transport().getBaseUrl());
        const QUrl base(baseText);
        const QStringList hosts = hostsToCheck(base, IpOverrideService::instance().entries());
        const int port = portFor(base);
        for (const QString& host : hosts) {
            // An unreachable host comes back as a result with ok false, not as an exception, so
            // the loop goes on. Three silent hosts at the default limit take about 15 seconds.
            const CheckResult result = co_await whileAlive(this, dial(host, port));
            results << result;
        }
    } catch (const std::exception& e) {
        // Results gathered before the exception are still shown; if the base address could not be
        // fetched, the list is empty and the introduction returns.
        qCWarning(lcConnectivitySelfCheck) << "Self-check failed:" << e.what();
    }
    // A page closed meanwhile drops the results.
    if (isClosed()) co_return;
    m_results = results;
    rebuildRows();
    setRunning(false);
    // Emitted last, so a listener finds the new rows in place and isRunning() already false.
    Q_EMIT runFinished();
}

QList<QWidget*> ConnectivitySelfCheckScreen::resultRows() const
{
    QList<QWidget*> rows;
    // Direct children come in creation order, which rebuildRows() makes the order of the results.
    for (QWidget* child : m_rowsHost->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->objectName() == u"selfCheckRow") rows << child;
    }
    return rows;
}

void ConnectivitySelfCheckScreen::setRunning(bool running)
{
    m_running = running;
    m_button->setEnabled(!running);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // While running the progress circle stands in for the label.
    m_button->setText(running ? QString() : l10n.selfCheckTitle());
    m_button->setLeadingIcon(running ? QIcon() : kitGlyphIcon(KitGlyph::networkCheck, KitRole::onPrimary));
    if (running) {
        const QSize hint = m_spinner->sizeHint();
        // Centred for the button's current size: a 120 by 44 button and an 18 by 18 hint give the
        // position (51, 13).
        m_spinner->setGeometry(
            QRect(QPoint((m_button->width() - hint.width()) / 2, (m_button->height() - hint.height()) / 2), hint));
        m_spinner->show();
        m_spinner->raise();
    } else {
        m_spinner->hide();
    }
}

void ConnectivitySelfCheckScreen::rebuildRows()
{
    // The trailing stretch has to survive the clearing, because the insertion below counts on it.
    clearLayoutItems(m_rows, 1);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QColor muted = KitStyle::color(this, KitRole::onSurfaceVariant);
    const QColor divider = KitStyle::withAlpha(KitStyle::color(this, KitRole::outlineVariant), 0.6);
    int at = 0;
    for (const CheckResult& result : std::as_const(m_results)) {
        auto* row = new QFrame(m_rowsHost);
        row->setObjectName(QStringLiteral("selfCheckRow"));
        // The first row gets no line above it. The selector names the row, which keeps the border
        // off the labels inside it.
        if (at > 0)
            row->setStyleSheet(
                QStringLiteral("#selfCheckRow { border-top: 1px solid %1; }").arg(divider.name(QColor::HexArgb)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 10, 16, 10);
        line->setSpacing(16);
        auto* icon = new QLabel(row);
        icon->setObjectName(QStringLiteral("selfCheckIcon"));
        const QColor iconColor = result.ok ? QColor(0x2e, 0x7d, 0x32) : KitStyle::color(this, KitRole::error);
        const KitGlyph glyph = result.ok ? KitGlyph::checkCircle : KitGlyph::errorOutline;
        // Drawn in device pixels to stay sharp: at a ratio of 1.5 the 24-unit icon is rendered at
        // 36 pixels.
        icon->setPixmap(
            Symbols::pixmap(kitGlyphSymbol(glyph), qRound(24 * devicePixelRatioF()), iconColor, devicePixelRatioF()));
        icon->setProperty("ok", result.ok);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* host = new QLabel(result.host, row);
        host->setObjectName(QStringLiteral("selfCheckHost"));
        // The host comes from configuration, so it is shown literally and never read as rich text.
        host->setTextFormat(Qt::PlainText);
        auto* detail = new QLabel(result.ok ? elapsedText(result.elapsedMicros, l10n) : l10n.selfCheckFailed(), row);
        detail->setObjectName(QStringLiteral("selfCheckDetail"));
        QPalette palette = detail->palette();
        palette.setColor(QPalette::WindowText, muted);
        detail->setPalette(palette);
        texts->addWidget(host);
        texts->addWidget(detail);
        line->addWidget(icon, 0, Qt::AlignVCenter);
        line->addLayout(texts, 1);
        // The index of the stretch, so each row lands below the earlier ones: with the stretch
        // alone, count() is 1 and the row goes to 0.
        m_rows->insertWidget(m_rows->count() - 1, row);
        ++at;
    }
    m_body->setCurrentIndex(m_results.isEmpty() ? 0 : 1);
}
