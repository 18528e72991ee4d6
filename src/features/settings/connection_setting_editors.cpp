/*
 * Builds the settings cards for the connection status, the address and domain overrides and the
 * trusted domains, and registers them by setting key. Each card holds a tile whose subtitle is
 * recomputed from the services when they signal a change. Tapping a list tile starts a coroutine
 * that shows ConnectionListDialog, parses the returned text and writes it to the service; the
 * service's change signal then brings the new list back into the subtitle. The code runs across
 * suspensions, so widgets are held in QPointer and tested again before use.
 */
#include "features/settings/connection_setting_editors.h"

#include "features/settings/address_override_lines.h"
#include "features/settings/connection_list_dialog.h"
#include "features/settings/setting_card.h"
#include "features/settings/setting_editor_registry.h"
#include "features/settings/setting_texts.h"
#include "features/settings/trusted_domain_lines.h"

#include "api/domain_trust_service.h"
#include "base/app_localizations.h"
#include "features/account/connectivity_self_check_screen.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"

#include <QEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <functional>

Q_LOGGING_CATEGORY(lcConnectionEditors, "ConnectionSettingEditors")

namespace {

// The address and domain overrides share one editor; comparing the item's key with this one
// decides which list is shown and written.
const QString kOverrideDomainsKey = QStringLiteral("ipOverrideDomains");
// Rows a dialog's field shows before it scrolls; longer lists can still be entered.
constexpr int kOverrideDialogLines = 6;
constexpr int kTrustedDialogLines = 8;
constexpr int kTrustedSubtitleLines = 2;

// Keeps a label's text to at most maxLines lines, cut with an ellipsis.
class ConnectionSubtitleElider : public QObject
{
public:
    // The label is the parent, so the elider is deleted with it and needs no other owner.
    ConnectionSubtitleElider(QLabel* label, int maxLines) : QObject(label), m_label(label), m_maxLines(maxLines)
    {
        label->installEventFilter(this);
        label->setMaximumHeight(maxLines * label->fontMetrics().lineSpacing() + 2);
    }

    // The full text is kept so that a later, wider layout can show more of it; the tooltip has it
    // uncut.
    void setFullText(const QString& text)
    {
        m_full = text;
        m_label->setToolTip(text);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A new width changes how much fits, so the text is cut again from m_full. Returning false
        // lets the label handle the event as usual.
        if (watched == m_label && event->type() == QEvent::Resize) apply();
        return false;
    }

private:
    void apply()
    {
        // The text is measured as one long line as wide as all rows together, less a quarter row:
        // 200 pixels and two rows give 400 - 50 = 350. A label without a width yet counts as 1.
        const int width = std::max(1, m_label->width());
        const QFontMetrics metrics = m_label->fontMetrics();
        // A little short of the full lines: word wrapping leaves room at each line's end.
        const QString shown = metrics.elidedText(m_full, Qt::ElideRight, width * m_maxLines - width / 4);
        // Setting the text can trigger a new layout and another resize, so an unchanged text is
        // left alone.
        if (m_label->text() != shown) m_label->setText(shown);
    }

    QLabel* m_label;
    int m_maxLines;
    QString m_full;
};

// A row with the entry's icon, title and chevron; its subtitle is filled by the caller.
SettingNavTile* connectionTile(QWidget* card, const QIcon& icon, const QString& title, std::function<void()> onTap)
{
    auto* tile = new SettingNavTile(icon, title, QStringLiteral(" "), std::move(onTap), true, card);
    // Subtitles can hold domains and addresses the user typed, which must show as they are and not
    // as markup.
    tile->subtitleLabel()->setTextFormat(Qt::PlainText);
    return tile;
}

// The card is returned as the outer widget; the tile, already created with it as parent, goes into
// its body layout.
QWidget* wrapConnectionTile(SettingNavTile* tile, SettingCard* card)
{
    card->body()->addWidget(tile);
    return card;
}

} // namespace

// Joins phase, mode and address with a middle dot. Only the first entry's address is shown, and a
// localised text takes its place when there are no entries.
QString ConnectionSettingEditors::statusSubtitle(ServerConnectionBannerPhase phase, IpOverrideMode mode,
                                                 const QList<IpOverrideEntry>& entries, const AppLocalizations& l10n)
{
    const QString address = entries.isEmpty() ? l10n.connOverrideNoIp() : entries.first().ip;
    return QStringList{ServerConnectionStatusService::phaseName(phase), IpOverrideService::modeName(mode), address}
        .join(QStringLiteral(" · "));
}

// Shows the list that belongs to the item's key on one line, or the setting's description while
// that list is empty.
QString ConnectionSettingEditors::overrideSubtitle(const SettingItem& item, const AppLocalizations& l10n)
{
    const IpOverrideService& service = IpOverrideService::instance();
    const QString list = item.key == kOverrideDomainsKey
                             ? service.domains().join(QStringLiteral(", "))
                             : AddressOverrideLines::entriesText(service.entries(), QStringLiteral(", "));
    return list.isEmpty() ? SettingTexts::_getSettingTitle(l10n, item.descriptionKey) : list;
}

QString ConnectionSettingEditors::trustedSubtitle(const SettingItem& item, const QStringList& patterns,
                                                  const AppLocalizations& l10n)
{
    if (patterns.isEmpty()) return SettingTexts::_getSettingTitle(l10n, item.descriptionKey);
    return TrustedDomainLines::summary(patterns);
}

// Serves as the dialog's check: an empty result lets the text be saved, otherwise the message
// names every rejected line and the dialog stays open.
QString ConnectionSettingEditors::entriesProblem(const QString& text, const AppLocalizations& l10n)
{
    const AddressOverrideLines::Parsed parsed = AddressOverrideLines::parseEntries(text);
    if (parsed.rejected.isEmpty()) return {};
    return l10n.connOverrideRejected(parsed.rejected.join(QStringLiteral(", ")));
}

// The counterpart of entriesProblem() for trusted domains, where refused patterns block the
// saving.
QString ConnectionSettingEditors::trustedProblem(const QString& text, const AppLocalizations& l10n)
{
    const TrustedDomainLines::Parsed parsed = TrustedDomainLines::parse(text);
    if (parsed.refused.isEmpty()) return {};
    return l10n.connTrustedTooBroad(parsed.refused.join(QStringLiteral(", ")));
}

QWidget* ConnectionSettingEditors::_buildConnectionStatusPreview(QWidget* context, const AppLocalizations& l10n,
                                                                 const SettingItem& item)
{
    auto* card = new SettingCard();
    // The tap can come long after this builder has returned, when the context may be gone; the
    // pointer is then null and the tap does nothing.
    QPointer<QWidget> guardedContext(context);
    auto* tile = connectionTile(card, SettingCard::symbolIcon(QStringLiteral("network_check")),
                                SettingTexts::_getSettingTitle(l10n, item.titleKey), [guardedContext] {
                                    if (guardedContext) ConnectivitySelfCheckScreen::open(guardedContext);
                                });
    tile->setObjectName(QStringLiteral("connectionStatusTile"));
    QPointer<SettingNavTile> guarded(tile);
    // The texts are looked up anew through the tile on each refresh, so the closure does not hold
    // on to the l10n reference passed in.
    const auto refresh = [guarded] {
        if (!guarded) return;
        const IpOverrideService& overrides = IpOverrideService::instance();
        guarded->subtitleLabel()->setText(statusSubtitle(ServerConnectionStatusService::instance().phase(),
                                                         overrides.mode(), overrides.entries(),
                                                         AppLocalizations::forContext(guarded)));
    };
    // The signals report only later changes, so the first subtitle is filled directly. The tile is
    // the context of both connections, which end when it is destroyed.
    refresh();
    QObject::connect(&IpOverrideService::instance(), &IpOverrideService::changed, tile, refresh);
    QObject::connect(&ServerConnectionStatusService::instance(), &ServerConnectionStatusService::changed, tile,
                     refresh);
    return wrapConnectionTile(tile, card);
}

QWidget* ConnectionSettingEditors::_buildIpOverrideEditor(QWidget* context, const AppLocalizations& l10n,
                                                          const SettingItem& item)
{
    auto* card = new SettingCard();
    QPointer<QWidget> guardedContext(context);
    auto* tile = connectionTile(card, SettingCard::symbolIcon(item.icon),
                                SettingTexts::_getSettingTitle(l10n, item.titleKey), [guardedContext, item] {
                                    if (!guardedContext) return;
                                    // The coroutine starts at once and runs on after this task
                                    // object is gone, so nothing here waits for the edit. It has
                                    // to guard the context by itself.
                                    QCoro::Task<void> editing = _editIpOverride(guardedContext, item);
                                    Q_UNUSED(editing)
                                });
    // The key keeps the names of the address and domain tiles apart, as both come from this
    // builder.
    tile->setObjectName(QStringLiteral("connectionListTile_") + item.key);
    QPointer<SettingNavTile> guarded(tile);
    const auto refresh = [guarded, item] {
        if (!guarded) return;
        guarded->subtitleLabel()->setText(overrideSubtitle(item, AppLocalizations::forContext(guarded)));
    };
    refresh();
    QObject::connect(&IpOverrideService::instance(), &IpOverrideService::changed, tile, refresh);
    return wrapConnectionTile(tile, card);
}

QWidget* ConnectionSettingEditors::_buildTrustedDomainsEditor(QWidget* context, const AppLocalizations& l10n,
                                                              const SettingItem& item)
{
    auto* card = new SettingCard();
    QPointer<QWidget> guardedContext(context);
    auto* tile = connectionTile(card, SettingCard::symbolIcon(item.icon),
                                SettingTexts::_getSettingTitle(l10n, item.titleKey), [guardedContext] {
                                    if (!guardedContext) return;
                                    // The list is read at the moment of the tap, so the dialog
                                    // opens with the current domains and not those from when the
                                    // card was built.
                                    QCoro::Task<void> editing = _editTrustedDomains(
                                        guardedContext, DomainTrustService::instance().trustedDomains());
                                    Q_UNUSED(editing)
                                });
    tile->setObjectName(QStringLiteral("connectionListTile_") + item.key);
    auto* elider = new ConnectionSubtitleElider(tile->subtitleLabel(), kTrustedSubtitleLines);
    QPointer<SettingNavTile> guarded(tile);
    // The elider is held as a plain pointer; it belongs to the tile's subtitle label, so the test
    // of the tile has to come before its use.
    const auto refresh = [guarded, elider, item] {
        if (!guarded) return;
        elider->setFullText(trustedSubtitle(item, DomainTrustService::instance().trustedDomains(),
                                            AppLocalizations::forContext(guarded)));
    };
    // The label may not have its final width yet; the resize event from the layout makes the
    // elider cut the text again.
    refresh();
    QObject::connect(&DomainTrustService::instance(), &DomainTrustService::changed, tile, refresh);
    return wrapConnectionTile(tile, card);
}

// The item is taken by value because the coroutine outlives the tap that started it; a reference
// could dangle after the first co_await.
QCoro::Task<void> ConnectionSettingEditors::_editIpOverride(QWidget* context, SettingItem item)
{
    QPointer<QWidget> guardedContext(context);
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    const bool domains = item.key == kOverrideDomainsKey;
    IpOverrideService& service = IpOverrideService::instance();

    ConnectionListDialog::Params params;
    params.title = SettingTexts::_getSettingTitle(l10n, item.titleKey);
    params.hint = domains ? SettingTexts::_getSettingTitle(l10n, item.descriptionKey) : l10n.connOverrideEntriesHint();
    // One entry per line here, where the subtitle joins the same list with commas.
    params.initialText = domains ? service.domains().join(u'\n')
                                 : AddressOverrideLines::entriesText(service.entries(), QStringLiteral("\n"));
    params.maxLines = kOverrideDialogLines;
    params.focusAtStart = false;
    params.cancelLabel = l10n.kitDialogCancel();
    params.confirmLabel = l10n.convConfirm();
    // Only addresses are checked. parseDomains() returns just a list with no rejected lines, so
    // there is nothing to report for domains.
    if (!domains) {
        // The check runs while the dialog is open and keeps only a pointer, so the localisations
        // have to live at least that long.
        const AppLocalizations* texts = &l10n;
        params.check = [texts](const QString& text) { return entriesProblem(text, *texts); };
    }
    const ConnectionListDialog::Params shown = params;
    const std::optional<ConnectionListDialog::Result> result = co_await ConnectionListDialog::ask(context, shown);
    // No result means the user cancelled, and nothing is written. The context is tested too, since
    // it may have been destroyed while the dialog was open.
    if (!result || !guardedContext) co_return;
    // The dialog answers while its layer is being torn down; write once that is over.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // Every co_await gives other code a chance to delete the context, so it is tested again after
    // this one.
    if (!guardedContext) co_return;

    if (domains) {
        service.setDomains(AddressOverrideLines::parseDomains(result->text));
        co_return;
    }
    // The dialog returns raw text, so it is parsed a second time. With a rejected line the
    // condition is already true and setEntries() is not called; either failure leads to the same
    // error message.
    const AddressOverrideLines::Parsed parsed = AddressOverrideLines::parseEntries(result->text);
    if (!parsed.rejected.isEmpty() || !service.setEntries(parsed.entries)) {
        // The dialog lets no refused line through; the service checks once more.
        qCWarning(lcConnectionEditors) << "ConnectionSettingEditors: the override addresses were refused";
        OrvaneSnackbarService::instance().showError(
            AppLocalizations::forContext(guardedContext).connOverrideSaveFailed());
    }
}

// onScreen fills the field and is a copy, so a change in the service during editing does not alter
// the text being edited.
QCoro::Task<void> ConnectionSettingEditors::_editTrustedDomains(QWidget* context, QStringList onScreen)
{
    QPointer<QWidget> guardedContext(context);
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    const AppLocalizations* texts = &l10n;

    ConnectionListDialog::Params params;
    params.title = SettingTexts::_getSettingTitle(l10n, QStringLiteral("settingsTrustedDomainsTitle"));
    params.hint = SettingTexts::_getSettingTitle(l10n, QStringLiteral("settingsTrustedDomainsDesc"));
    params.initialText = onScreen.join(u'\n');
    params.maxLines = kTrustedDialogLines;
    params.focusAtStart = true;
    // A non-empty label is what makes the dialog show its reset button; the address and domain
    // override dialogs leave it unset.
    params.resetLabel = l10n.settingsTrustedDomainsReset();
    params.cancelLabel = l10n.kitDialogCancel();
    params.confirmLabel = l10n.convConfirm();
    params.check = [texts](const QString& text) { return trustedProblem(text, *texts); };
    const ConnectionListDialog::Params shown = params;
    const std::optional<ConnectionListDialog::Result> result = co_await ConnectionListDialog::ask(context, shown);
    if (!result || !guardedContext) co_return;
    // The dialog answers while its layer is being torn down; write once that is over.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!guardedContext) co_return;

    // The confirmed text replaces the whole list, so a pattern deleted from the field is dropped
    // from the service as well.
    if (!result->reset) {
        const TrustedDomainLines::Parsed parsed = TrustedDomainLines::parse(result->text);
        if (!parsed.refused.isEmpty()) co_return; // the dialog lets no refused pattern through
        DomainTrustService::instance().setTrustedDomains(parsed.patterns);
        co_return;
    }

    // Reached only through the reset button. Text typed in the first dialog is discarded, and a
    // second dialog asks before the list is reset.
    OrvaneDialogOptions<bool> options;
    options.icon = SettingCard::symbolIcon(QStringLiteral("refresh"));
    options.actions = {OrvaneDialogAction<bool>{l10n.kitDialogCancel(), false, false, false},
                       OrvaneDialogAction<bool>{l10n.settingsTrustedDomainsReset(), true, true, false}};
    const QString message = l10n.connTrustedResetMessage();
    const QString title = l10n.settingsTrustedDomainsReset();
    const std::optional<bool> reset = co_await showOrvaneInfoDialog<bool>(guardedContext, message, title, options);
    // Closing the question without an answer gives no value and counts as a no.
    if (!reset.value_or(false) || !guardedContext) co_return;
    DomainTrustService::instance().resetTrustedDomains();
}

// Has to run before the settings look up these keys in the registry. The lambdas capture nothing
// and take the item and context at the time a card is built.
void registerConnectionSettingEditors()
{
    SettingEditorRegistry& registry = SettingEditorRegistry::instance();
    registry.registerEditor(QStringLiteral("connectionStatus"), [](const SettingItem& item, QWidget* context) {
        return ConnectionSettingEditors::_buildConnectionStatusPreview(context, AppLocalizations::forContext(context),
                                                                       item);
    });
    // Both keys get the same builder, which later tells them apart by item.key.
    for (const QString& key : {QStringLiteral("ipOverrideEntries"), kOverrideDomainsKey}) {
        registry.registerEditor(key, [](const SettingItem& item, QWidget* context) {
            return ConnectionSettingEditors::_buildIpOverrideEditor(context, AppLocalizations::forContext(context),
                                                                    item);
        });
    }
    registry.registerEditor(QStringLiteral("trustedDomains"), [](const SettingItem& item, QWidget* context) {
        return ConnectionSettingEditors::_buildTrustedDomainsEditor(context, AppLocalizations::forContext(context),
                                                                    item);
    });
}
