#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The one place that opens a link the user clicked (message text, markdown,
// attachments, notifications, pages). Web links open in the system browser:
// at once for an always-external host, otherwise after the domain-trust check
// and, for an untrusted or host-less link, the "Confirm Navigation" dialog.
// "mailto:" and "orvane:" links go straight to the system; schemes that can
// run code or read local files are refused; any other scheme is confirmed by
// name first. Never opens the in-app browser.
class BrowserService
{
public:
    static BrowserService& instance();

    // Never throws; the context shows the dialogs and must still be shown.
    QCoro::Task<void> openUri(QWidget* context, QUrl uri);

    // Trimmed text with "://" or a leading "about:" unchanged, else "http://" + text.
    static QString normalizeUrl(const QString& text);
    // The decoded "S.browser_fallback_url=" value of an intent link, if any.
    static std::optional<QString> intentFallbackUrl(const QString& link);
    // Schemes that are never opened from a link.
    static bool isRefusedScheme(const QString& lowerScheme);
    // Hosts whose links always open in the system browser, without any check.
    static bool isAlwaysExternal(const QString& host);

    QCoro::Task<bool> _confirmIfUntrusted(QWidget* context, QUrl uri);
    QCoro::Task<bool> _confirmUntrustedLink(QWidget* context, QUrl uri);
    QCoro::Task<bool> _confirmScheme(QWidget* context, QUrl uri);

private:
    BrowserService() = default;
};
