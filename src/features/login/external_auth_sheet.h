#pragma once

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ExternalAuthWeb;
class QLabel;
class SheetScaffold;

// What the in-app sign-in page hands back: the ticket, and the state the
// identity site echoed (none when the ticket was typed in by hand).
struct ExternalAuthResult {
    QString ticket;
    std::optional<QString> state;
};

// The identity site's pages inside an embedded browser with a private,
// off-the-record profile of its own (ExternalAuthWeb, loaded on first use). The site hands the ticket back by
// calling orvaneAuthDone({ticket, state}) in the top-level page; a call is
// accepted only while the page shows the start address's origin, and only with
// a state. Cookies,
// web storage and cache are wiped before a ticket is returned.
class ExternalAuthSheet : public QWidget
{
    Q_OBJECT
public:
    ExternalAuthSheet(const QUrl& startUri, const QStringList& allowedHosts, QWidget* parent = nullptr);
    ~ExternalAuthSheet() override;

    // Opens the sheet; the result, or none when it was closed.
    static QCoro::Task<std::optional<ExternalAuthResult>> show(QWidget* context, QUrl startUri,
                                                               QStringList allowedHosts, QString title);

    // Same scheme, host and port as the start address (default ports filled in).
    static bool isAuthOrigin(const QUrl& address, const QUrl& startUri);
    static bool isWebScheme(const QUrl& address);
    // The host is one of the allowed hosts or below one of them.
    static bool isAllowedHost(const QString& host, const QStringList& allowedHosts);

    // The navigation rule: true to allow. A refused top-level non-web address
    // is shown in the strip.
    bool acceptNavigation(const QUrl& address, bool isMainFrame);
    // A hand-back from the page (its JSON argument as text).
    QCoro::Task<void> handleAuthDone(QString payload);
    QCoro::Task<void> openManualEntry();

    QString blockedAddress() const { return m_blockedAddress; }
    // The browser's view; none once a load failed or when the browser could not be loaded.
    QWidget* webView() const;
    QString loadError() const { return m_loadError; }

Q_SIGNALS:
    void finished(const QVariant& result);
    void storageCleared();

private:
    void noteNavigation(const QUrl& address);
    void showLoadError(const QString& description);
    QCoro::Task<void> purgeWebData();
    void finish(const ExternalAuthResult& result);

    QUrl m_startUri;
    QStringList m_allowedHosts;
    QString m_blockedAddress;
    QString m_loadError;
    std::unique_ptr<ExternalAuthWeb> m_web;
    QLabel* m_strip = nullptr;
    QLabel* m_errorLabel = nullptr;
    bool m_finished = false;
};
