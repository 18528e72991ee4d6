#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

// The embedded browser of the in-app sign-in. QtWebEngine is large and only
// this sheet needs it, so the browser lives in a library of its own
// (liborvane_webauth.so in the data folder beside the application module),
// opened the first time a sheet asks for one.
class ExternalAuthWeb
{
public:
    struct Hooks {
        // Every navigation request; true to allow.
        std::function<bool(const QUrl& url, bool isMainFrame)> acceptNavigation;
        // The page's orvaneAuthDone({ticket, state}) call, its argument as JSON text.
        std::function<void(const QString& payload)> authDone;
        // The page's captchaDone(token) call, its arguments as a JSON array text.
        // Set only by sheets that take a captcha: otherwise the page has no such call.
        std::function<void(const QString& arguments)> captchaDone;
        // A page that failed to load (not the browser's own error page).
        std::function<void(const QString& description)> loadFailed;
    };

    virtual ~ExternalAuthWeb() = default;

    // The view showing the pages (a child of the parent given at creation), or
    // nullptr once dropped.
    virtual QWidget* view() const = 0;
    // The address the top-level page shows.
    virtual QUrl url() const = 0;
    virtual void load(const QUrl& address) = 0;
    // Hides the view and deletes it later; the page and its profile stay.
    virtual void dropView() = 0;

    // The private profile's data.
    virtual void deleteAllCookies() = 0;
    virtual void clearHttpCache() = 0;
    // Clears the page's local and session storage; `done` runs when the page answered.
    virtual void clearPageStorage(std::function<void()> done) = 0;

    // A browser with a private, off-the-record profile, its view a child of
    // `parent`. Loads the library on the first call; nullptr with the reason
    // in `error` when it cannot be loaded.
    static std::unique_ptr<ExternalAuthWeb> create(QWidget* parent, Hooks hooks, QString* error);
};

// The library's one entry point.
extern "C" {
using OrvaneExternalAuthWebFactory = ExternalAuthWeb* (*)(QWidget* parent, ExternalAuthWeb::Hooks* hooks);
}
#define ORVANE_EXTERNAL_AUTH_WEB_FACTORY "orvane_external_auth_web_create"
