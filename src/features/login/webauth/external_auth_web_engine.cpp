// The in-app sign-in's browser on QtWebEngine, built as its own library and
// opened by ExternalAuthWeb::create the first time a sheet needs it.
#include "features/login/external_auth_web.h"
#include "features/login/webauth/external_auth_bridge.h"
#include "features/login/webauth/external_auth_page.h"
#include "platform/shared_gl_context.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// The page-side entry point. It only raises a DOM event on the top-level
// window; the listener lives in a script world of its own that the page's
// scripts cannot reach, and only in the top-level frame.
const char* const kPageEntryScript = R"JS(
(function () {
  window.orvaneAuthDone = function (result) {
    try {
      window.dispatchEvent(new CustomEvent('orvane-auth-done', { detail: JSON.stringify(result) }));
    } catch (e) {}
  };
})();
)JS";

// The captcha page's entry point, defined only for a sheet that takes one: its
// arguments go over as a JSON array (undefined becomes null).
const char* const kCaptchaEntryScript = R"JS(
(function () {
  window.captchaDone = function () {
    try {
      var args = Array.prototype.slice.call(arguments);
      window.dispatchEvent(new CustomEvent('orvane-captcha-done', { detail: JSON.stringify(args) }));
    } catch (e) {}
  };
})();
)JS";

// Runs in the isolated world and carries the DOM events over to ExternalAuthBridge. The channel
// opens asynchronously, so events that arrive earlier wait in queue and are sent in order once it
// is ready. For example orvaneAuthDone({ok:1}) arrives with detail '{"ok":1}' and ends as
// orvaneAuth.done('{"ok":1}'). A call without an argument yields no string from JSON.stringify and
// is dropped here.
const char* const kBridgeScript = R"JS(
(function () {
  var queue = [];
  var send = null;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    send = function (item) { channel.objects.orvaneAuth[item.slot](item.payload); };
    queue.forEach(send);
    queue = [];
  });
  function forward(slot) {
    return function (event) {
      if (typeof event.detail !== 'string') return;
      var item = { slot: slot, payload: event.detail };
      if (send) { send(item); } else { queue.push(item); }
    };
  }
  window.addEventListener('orvane-auth-done', forward('done'));
  window.addEventListener('orvane-captcha-done', forward('captchaDone'));
})();
)JS";

// Holds the profile, page, channel and view of one sheet. The widget passed in is the Qt parent of
// all four and may delete them first, so they are kept in QPointers and tested before use.
class ExternalAuthWebEngine final : public ExternalAuthWeb
{
public:
    ExternalAuthWebEngine(QWidget* parent, Hooks hooks) : m_hooks(std::move(hooks))
    {
        // A profile without a storage name is off the record: nothing reaches the disk.
        m_profile = new QWebEngineProfile(parent);
        // The hook is copied into the lambda, so the rule does not depend on this object's
        // lifetime. Without a hook the navigation is accepted.
        m_page = new ExternalAuthPage(
            m_profile,
            [accept = m_hooks.acceptNavigation](const QUrl& url, bool isMainFrame) {
                return accept ? accept(url, isMainFrame) : true;
            },
            parent);
        m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);

        QWebEngineScript entry;
        entry.setName(QStringLiteral("orvaneAuthEntry"));
        // The entry functions have to exist before the page's own scripts run, and in the main
        // world, where those scripts can see them.
        entry.setInjectionPoint(QWebEngineScript::DocumentCreation);
        entry.setWorldId(QWebEngineScript::MainWorld);
        entry.setRunsOnSubFrames(false);
        QString entrySource = QString::fromUtf8(kPageEntryScript);
        // Without a captcha hook this script leaves window.captchaDone undefined, so a page can
        // tell that nobody takes the result.
        if (m_hooks.captchaDone) entrySource += QString::fromUtf8(kCaptchaEntryScript);
        entry.setSourceCode(entrySource);
        m_page->scripts().insert(entry);

        QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString bridgeSource;
        // qwebchannel.js defines the QWebChannel class that kBridgeScript uses at once, so it has
        // to come first in the joined source.
        if (channelJs.open(QIODevice::ReadOnly)) bridgeSource = QString::fromUtf8(channelJs.readAll());
        bridgeSource += QString::fromUtf8(kBridgeScript);
        QWebEngineScript bridge;
        bridge.setName(QStringLiteral("orvaneAuthBridge"));
        bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
        // This world shares the DOM with the page but not its JavaScript globals, which is why the
        // two scripts talk through window events.
        bridge.setWorldId(QWebEngineScript::ApplicationWorld);
        bridge.setRunsOnSubFrames(false);
        bridge.setSourceCode(bridgeSource);
        m_page->scripts().insert(bridge);

        m_channel = new QWebChannel(parent);
        // The name must match channel.objects.orvaneAuth in kBridgeScript. The bridge is a child
        // of the channel and is deleted with it.
        m_channel->registerObject(QStringLiteral("orvaneAuth"),
                                  new ExternalAuthBridge(
                                      [done = m_hooks.authDone](const QString& payload) {
                                          if (done) done(payload);
                                      },
                                      [captcha = m_hooks.captchaDone](const QString& arguments) {
                                          if (captcha) captcha(arguments);
                                      },
                                      m_channel));
        // The world must be the one the bridge script runs in, since qt.webChannelTransport is
        // only provided there.
        m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);

        m_view = new QWebEngineView(parent);
        m_view->setPage(m_page);
        QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_page,
                         [failed = m_hooks.loadFailed](const QWebEngineLoadingInfo& info) {
                             // The engine's own error page is a load too; skipping it keeps one
                             // failure from being reported for the wrong page.
                             if (failed && info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                                 !info.isErrorPage())
                                 failed(info.errorString());
                         });
    }

    // Some of the pointers may be null by now, after dropView() or when the parent went first;
    // deleting null does nothing.
    ~ExternalAuthWebEngine() override
    {
        // The view and the page must go before the profile they use.
        delete m_view.data();
        delete m_page.data();
        delete m_channel.data();
        delete m_profile.data();
    }

    QWidget* view() const override { return m_view.data(); }
    QUrl url() const override { return m_page ? m_page->url() : QUrl(); }
    void load(const QUrl& address) override
    {
        if (m_view) m_view->load(address);
    }
    // Takes the view off the screen at once but leaves its deletion to the event loop, so this can
    // be called from a handler the view itself triggered. The page belongs to the parent, not the
    // view, so url() and clearPageStorage() go on working, while load() does nothing from here on.
    void dropView() override
    {
        if (!m_view) return;
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }

    void deleteAllCookies() override
    {
        if (m_profile) m_profile->cookieStore()->deleteAllCookies();
    }
    void clearHttpCache() override
    {
        if (m_profile) m_profile->clearHttpCache();
    }
    // Clears the storage of the origin the page shows at the moment, so it has to run before
    // navigating elsewhere. The script runs asynchronously, and done is called from its result.
    // Access to storage can throw, for instance on a data: page; the catch lets the script still
    // end normally.
    void clearPageStorage(std::function<void()> done) override
    {
        if (!m_page) return;
        m_page->runJavaScript(QStringLiteral("try{localStorage.clear();sessionStorage.clear();}catch(e){}"),
                              [done = std::move(done)](const QVariant&) {
                                  if (done) done();
                              });
    }

private:
    Hooks m_hooks;
    QPointer<QWebEngineProfile> m_profile;
    QPointer<ExternalAuthPage> m_page;
    QPointer<QWebChannel> m_channel;
    QPointer<QWebEngineView> m_view;
};

} // namespace

// C linkage keeps the symbol name plain, so the library's loader can find it by string. The hooks
// are moved out of the caller's object; null stands for no hooks at all. The widget becomes parent
// of the Qt objects inside, not of the returned object, which the receiver has to delete.
extern "C" Q_DECL_EXPORT ExternalAuthWeb* orvane_external_auth_web_create(QWidget* parent,
                                                                          ExternalAuthWeb::Hooks* hooks)
{
    // Has to come before the first web engine object, because QtWebEngine renders through OpenGL
    // contexts shared with the application.
    ensureSharedOpenGlContext();
    return new ExternalAuthWebEngine(parent, hooks ? std::move(*hooks) : ExternalAuthWeb::Hooks());
}
