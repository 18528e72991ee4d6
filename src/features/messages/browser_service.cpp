/*
 * Sorts a link by its lower-cased scheme and hands it to the system through LinkLauncher, asking
 * the user first where the scheme or host calls for it. openUri is the entry and keeps launching
 * and the report of a failed launch to itself, while the _confirm coroutines just answer whether
 * the link may open. Trust lookups and dialogs suspend, and the calling widget can be hidden or
 * destroyed meanwhile. It is therefore held in a QPointer and tested again before a further dialog
 * is put over it.
 */
#include "features/messages/browser_service.h"

#include "api/domain_trust_service.h"
#include "base/app_localizations.h"
#include "features/messages/browser_storage.h"
#include "features/messages/link_launcher.h"
#include "ui/clipboard_text.h"
#include "ui/kit_glyphs.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

Q_LOGGING_CATEGORY(lcBrowserService, "BrowserService")

namespace {

// Takes null as well, which happens when reportNotOpened runs after its widget was destroyed;
// forContext then supplies the texts.
const AppLocalizations& linkTextsOf(const QWidget* widget)
{
    const AppLocalizations* l10n = widget ? AppLocalizations::of(widget) : nullptr;
    return l10n ? *l10n : AppLocalizations::forContext(widget);
}

// A QPointer turns null when its widget is destroyed, so this covers a deleted widget as well as
// one hidden directly or through a parent.
bool stillShown(const QPointer<QWidget>& context)
{
    return context && context->isVisible();
}

enum class LinkChoice { copy, cancel, open };

bool launchWeb(const QUrl& uri)
{
    if (LinkLauncher::current().openExternal(uri)) return true;
    qCWarning(lcBrowserService).noquote() << "The system browser did not take the link";
    return false;
}

// Logs the scheme alone, so the mail address or path inside the link stays out of the log.
bool launchDefault(const QUrl& uri)
{
    if (LinkLauncher::current().openDefault(uri)) return true;
    qCWarning(lcBrowserService).noquote() << "No handler took the link of scheme" << uri.scheme();
    return false;
}

// Both parameters are references used after a suspension, so a caller has to await this task while
// the string and the texts are alive. The callers here pass a local of their own frame and await
// at once.
QCoro::Task<void> copyLink(const QString& link, const AppLocalizations& l10n)
{
    const bool copied = co_await copyTextToClipboard(link);
    if (copied)
        OrvaneSnackbarService::instance().show(l10n.linkCopied(), SnackbarType::info);
    else
        OrvaneSnackbarService::instance().show(l10n.linkCopyFailed(), SnackbarType::error);
}

// Nothing on this computer took the link: the user is told, with the link to copy.
QCoro::Task<void> reportNotOpened(QPointer<QWidget> caller, QUrl uri)
{
    const AppLocalizations& l10n = linkTextsOf(caller.data());
    // Without a visible widget there is nothing to put the dialog over, so the message goes to a
    // snackbar, without the link.
    if (!stillShown(caller)) {
        OrvaneSnackbarService::instance().show(l10n.browserActNoApp(), SnackbarType::error);
        co_return;
    }
    const QString full = uri.toString();
    OrvaneDialogOptions<LinkChoice> options;
    options.icon = kitGlyphIcon(KitGlyph::linkOff);
    options.actions = {
        OrvaneDialogAction<LinkChoice>{l10n.linkCopyButton(), LinkChoice::copy, false, false},
        OrvaneDialogAction<LinkChoice>{l10n.kitDialogOk(), LinkChoice::cancel, true, false},
    };
    const QString message = l10n.browserActNoApp() + QStringLiteral("\n\n") + full;
    const QString title = l10n.linkNotOpenedTitle();
    const std::optional<LinkChoice> choice =
        co_await showOrvaneInfoDialog<LinkChoice>(caller.data(), message, title, std::move(options));
    // An empty result compares unequal to copy, so a dialog closed without an answer does nothing
    // more.
    if (choice == LinkChoice::copy) co_await copyLink(full, l10n);
}

} // namespace

BrowserService& BrowserService::instance()
{
    static BrowserService service;
    return service;
}

// The comparison is case-sensitive: "FILE" would not match, so callers pass the scheme in lower
// case, as openUri does.
bool BrowserService::isRefusedScheme(const QString& lowerScheme)
{
    static const QStringList refused{QStringLiteral("file"),     QStringLiteral("javascript"), QStringLiteral("data"),
                                     QStringLiteral("vbscript"), QStringLiteral("about"),      QStringLiteral("blob")};
    return refused.contains(lowerScheme);
}

// The empty host is turned away before the list is read, so a link without a host cannot skip the
// confirmation through a stray empty entry in the stored list.
bool BrowserService::isAlwaysExternal(const QString& host)
{
    if (host.isEmpty()) return false;
    return BrowserStorage::instance().isAlwaysExternal(host);
}

// The link is taken by value so that the coroutine frame owns it; a reference could dangle once
// the caller has moved on during a suspension.
QCoro::Task<void> BrowserService::openUri(QWidget* context, QUrl uri)
{
    QPointer<QWidget> caller(context);
    const QString scheme = uri.scheme().toLower();
    const AppLocalizations& l10n = linkTextsOf(context);

    // This comes before any launch or dialog, so a refused scheme cannot be confirmed by the user.
    // A relative link such as "docs/page" has no scheme, and the snackbar then shows the whole
    // text instead.
    if (scheme.isEmpty() || isRefusedScheme(scheme)) {
        const QString shown = scheme.isEmpty() ? uri.toString() : scheme;
        qCWarning(lcBrowserService).noquote()
            << "Refused a link of scheme" << (scheme.isEmpty() ? QStringLiteral("(none)") : scheme);
        OrvaneSnackbarService::instance().show(l10n.linkSchemeBlocked(shown), SnackbarType::error);
        co_return;
    }

    if (scheme == u"http" || scheme == u"https") {
        // Decided before the visibility test because no dialog is needed: such a link still opens
        // when the widget has already gone.
        if (isAlwaysExternal(uri.host())) {
            if (!launchWeb(uri)) co_await reportNotOpened(caller, uri);
            co_return;
        }
        // From here on a confirmation may be needed. With no widget to show it over, the link is
        // dropped silently rather than opened unasked.
        if (!stillShown(caller)) co_return;
        const bool allowed = co_await _confirmIfUntrusted(caller.data(), uri);
        // The short circuit separates two outcomes: a declined link ends quietly, while an allowed
        // one that no browser took is reported.
        if (allowed && !launchWeb(uri)) co_await reportNotOpened(caller, uri);
        co_return;
    }

    if (scheme == u"mailto" || scheme == u"orvane") {
        if (!launchDefault(uri)) co_await reportNotOpened(caller, uri);
        co_return;
    }

    // Reached by schemes in none of the groups above, "tel" for instance. They need the dialog,
    // hence the visible widget.
    if (!stillShown(caller)) co_return;
    const bool allowed = co_await _confirmScheme(caller.data(), uri);
    if (allowed && !launchDefault(uri)) co_await reportNotOpened(caller, uri);
}

// True means the link may open. The cheap answer comes first: with link protection off neither the
// trust lookup nor the dialog runs.
QCoro::Task<bool> BrowserService::_confirmIfUntrusted(QWidget* context, QUrl uri)
{
    QPointer<QWidget> caller(context);
    DomainTrustService& trust = DomainTrustService::instance();
    if (!trust.linkProtectionEnabled()) co_return true;
    // A web link without a host cannot be judged: it is always confirmed.
    if (!uri.host().isEmpty()) {
        const bool trusted = co_await trust.isTrustedUrl(uri);
        if (trusted) co_return true;
    }
    // The lookup may have outlasted the widget. Nobody can be asked then, so the answer is no.
    if (!stillShown(caller)) co_return false;
    const bool confirmed = co_await _confirmUntrustedLink(caller.data(), uri);
    co_return confirmed;
}

// Returns true for the open button alone. Copying the link is carried out here and still counts as
// no, so openUri does not launch it as well.
QCoro::Task<bool> BrowserService::_confirmUntrustedLink(QWidget* context, QUrl uri)
{
    QPointer<QWidget> caller(context);
    const AppLocalizations& l10n = linkTextsOf(context);
    const bool insecure = uri.scheme() == u"http";
    const QString host = uri.host().toLower();
    DomainTrustService& trust = DomainTrustService::instance();
    const bool suggest = !host.isEmpty() && trust.shouldSuggestTrust(host);
    if (!stillShown(caller)) co_return false;

    const QString full = uri.toString();
    // An http link with a host gives three paragraphs: the untrusted warning, the full link and
    // the insecure warning. An https link gives the first two.
    QStringList paragraphs{host.isEmpty() ? l10n.linkNoHostWarning() : l10n.linkUntrustedWarning(), full};
    if (insecure) paragraphs.append(l10n.linkInsecureHttpWarning());
    const QString message = paragraphs.join(QStringLiteral("\n\n"));

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("link-confirm-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* text = new QLabel(message, content);
    text->setObjectName(QStringLiteral("link-confirm-message"));
    // The message contains the link itself. Left to detect the format, QLabel could render markup
    // inside it instead of showing the characters.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    // Stays null when trust is not suggested, and turns null if the dialog deletes the box, so the
    // read after the dialog can test it in both cases.
    QPointer<QCheckBox> trustBox;
    if (suggest) {
        column->addSpacing(8);
        trustBox = new QCheckBox(l10n.linkTrustCheckbox(), content);
        trustBox->setObjectName(QStringLiteral("link-trust-checkbox"));
        trustBox->setChecked(false);
        column->addWidget(trustBox);
    }
    column->addSpacing(4);
    auto* helpRow = new QHBoxLayout;
    helpRow->addStretch(1);
    auto* help = new QToolButton(content);
    help->setObjectName(QStringLiteral("link-domain-help"));
    help->setToolTip(l10n.linkHelpTooltip());
    help->setIcon(kitGlyphIcon(KitGlyph::help, QColor(), 18));
    help->setAutoRaise(true);
    // With content as the context object the connection ends when content is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(help, &QToolButton::clicked, content, [content] {
        const AppLocalizations& texts = linkTextsOf(content);
        // The help opens over the dialog, which stays open.
        showOrvaneInfoDialog(content, texts.markdownDomainProtectionMessage(), texts.markdownDomainProtectionTitle());
    });
    helpRow->addWidget(help);
    column->addLayout(helpRow);

    OrvaneDialogOptions<LinkChoice> options;
    options.content = content;
    options.icon = kitGlyphIcon(insecure ? KitGlyph::noEncryption : KitGlyph::shield);
    options.actions = {
        OrvaneDialogAction<LinkChoice>{l10n.linkCopyButton(), LinkChoice::copy, false, false},
        OrvaneDialogAction<LinkChoice>{l10n.linkCancelButton(), LinkChoice::cancel, false, false},
        OrvaneDialogAction<LinkChoice>{l10n.linkOpenButton(), LinkChoice::open, true, insecure},
    };
    const QString title = l10n.linkConfirmTitle();
    const std::optional<LinkChoice> choice =
        co_await showOrvaneInfoDialog<LinkChoice>(caller.data(), message, title, std::move(options));
    // The checkbox is read before anything else can run and delete the dialog.
    const bool addTrust = trustBox && trustBox->isChecked();

    if (choice == LinkChoice::copy) {
        co_await copyLink(full, l10n);
        co_return false;
    }
    // Covers cancel and an empty result alike: closing the dialog is not consent.
    if (choice != LinkChoice::open) co_return false;
    trust.recordConfirmedOpen(uri);
    // Awaited before returning, so openUri launches the link after the domain has been added.
    if (addTrust && !host.isEmpty()) co_await trust.addTrustedDomain(host);
    co_return true;
}

QCoro::Task<bool> BrowserService::_confirmScheme(QWidget* context, QUrl uri)
{
    QPointer<QWidget> caller(context);
    const AppLocalizations& l10n = linkTextsOf(context);
    const QString scheme = uri.scheme().toLower();
    const QString message = l10n.linkSchemeConfirmMessage(scheme) + QStringLiteral("\n\n") + uri.toString();
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::shield);
    options.actions = {
        OrvaneDialogAction<bool>{l10n.linkCancelButton(), false, false, false},
        OrvaneDialogAction<bool>{l10n.linkOpenButton(), true, true, false},
    };
    const QString title = l10n.linkConfirmTitle();
    const std::optional<bool> choice =
        co_await showOrvaneInfoDialog<bool>(caller.data(), message, title, std::move(options));
    // A dialog closed without an answer counts as a refusal.
    co_return choice.value_or(false);
}

QString BrowserService::normalizeUrl(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.contains(QStringLiteral("://")) || trimmed.startsWith(QStringLiteral("about:"))) return trimmed;
    return QStringLiteral("http://") + trimmed;
}

std::optional<QString> BrowserService::intentFallbackUrl(const QString& link)
{
    static const QString marker = QStringLiteral("S.browser_fallback_url=");
    const qsizetype start = link.indexOf(marker);
    if (start < 0) return std::nullopt;
    const qsizetype from = start + marker.size();
    const qsizetype end = link.indexOf(u';', from);
    const QString value = end < 0 ? link.mid(from) : link.mid(from, end - from);
    if (value.isEmpty()) return std::nullopt;
    return QUrl::fromPercentEncoding(value.toUtf8());
}
