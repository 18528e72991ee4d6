#pragma once

#include "api/ip_override_service.h"
#include "ui/plain_overlay_page.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

class AppLocalizations;
class InlineLoadingIndicator;
class KitButton;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// Whether the chat server's host and every configured address-override IP take
// a TCP connection, and how long each took. Runs only when its button is
// pressed, one host after the other; nothing is stored. A page without a route:
// the screen that offers it lays it over itself (open).
class ConnectivitySelfCheckScreen : public PlainOverlayPage
{
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 5000;

    struct CheckResult {
        QString host;
        bool ok = false;
        qint64 elapsedMicros = 0;
    };

    explicit ConnectivitySelfCheckScreen(QWidget* parent = nullptr);

    // Opens the page over the page shown in context's window (context itself
    // when the window has no router); it deletes itself once it is closed.
    static ConnectivitySelfCheckScreen* open(QWidget* context);

    // The base address's host, then every entry's IP, each once (brackets of
    // an IPv6 literal dropped), in that order.
    static QStringList hostsToCheck(const QUrl& base, const QList<IpOverrideEntry>& entries);
    // The one port dialled: the base address's own, else 443 for https, else 80.
    static int portFor(const QUrl& base);
    // Whole milliseconds followed by " ms" (the remainder dropped).
    static QString elapsedText(qint64 micros, const AppLocalizations& l10n);
    // One TCP connection, opened and closed again within the time limit.
    static QCoro::Task<CheckResult> dial(QString host, int port, int timeoutMs = kConnectTimeoutMs);

    // One check over all hosts; the results replace the shown ones when the
    // page is still open. Nothing happens while a check runs.
    QCoro::Task<> run();

    bool isRunning() const { return m_running; }
    const QList<CheckResult>& results() const { return m_results; }
    KitButton* runButton() const { return m_button; }
    QToolButton* backButton() const { return m_back; }
    QLabel* introLabel() const { return m_intro; }
    // The result rows, in order.
    QList<QWidget*> resultRows() const;

Q_SIGNALS:
    void runFinished();

private:
    void setRunning(bool running);
    void rebuildRows();

    bool m_running = false;
    QList<CheckResult> m_results;
    QToolButton* m_back = nullptr;
    KitButton* m_button = nullptr;
    InlineLoadingIndicator* m_spinner = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_intro = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rows = nullptr;
};
