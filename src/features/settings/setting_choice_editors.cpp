// The choice editors of the settings screen: dropdowns, radio group, slider,
// navigation row, and the side effects of their writes.
#include "features/settings/setting_card.h"
#include "features/settings/setting_editors.h"
#include "features/settings/setting_texts.h"

#include "api/ip_override_service.h"
#include "base/app_localizations.h"
#include "features/account/connectivity_self_check_screen.h"
#include "features/login/rsa_key_management_screen.h"
#include "models/settings_service.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "storage/draft_service.h"
#include "storage/media_proxy_service.h"
#include "ui/plain_page_overlay.h"
#include "ui/setting_nav_tile.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

Q_LOGGING_CATEGORY(lcSettingEditors, "SettingEditors")

namespace {

// Slider positions are whole numbers of this step, so 1.0 is position 20. The counts in
// sliderDivisions depend on it too.
constexpr double kSliderStep = 0.05;

QString storedChoice(const SettingItem& item)
{
    return SettingsService::instance().getValue(item.key, item.defaultValue.toString());
}

// Runs refresh once so the control starts on the stored value, then again on each changed signal.
// The signal is not filtered by key, so refresh has to read the store afresh. With owner as the
// context object, Qt drops the connection when owner is destroyed.
void followStoreChoice(QObject* owner, const std::function<void()>& refresh)
{
    refresh();
    QObject::connect(&SettingsService::instance(), &SettingsService::changed, owner, refresh);
}

// Any name other than the two below, including a misspelt one, means off.
IpOverrideMode ipOverrideModeNamed(const QString& name)
{
    if (name == QLatin1String("mixed")) return IpOverrideMode::mixed;
    if (name == QLatin1String("complete")) return IpOverrideMode::complete;
    return IpOverrideMode::off;
}

// Clamps first, so the result stays within the slider's range, and rounds because a quotient can
// land just beside a whole number. A value of 0.87 gives 17.4 and so position 17.
int sliderPosition(const QString& key, double value)
{
    return static_cast<int>(std::lround(SettingEditors::clampSliderValue(key, value) / kSliderStep));
}

// Lays page over the page shown in context's window; it closes on its back control.
void pushPlainPage(QWidget* context, QWidget* page)
{
    QWidget* host = context->window();
    if (AppRouter* router = appRouterOf(context); router && router->currentPage()) host = router->currentPage();
    QPointer<QWidget> guarded(page);
    PlainPageOverlay* overlay = PlainPageOverlay::install(page, host, [guarded] {
        if (guarded) guarded->deleteLater();
    });
    Q_UNUSED(overlay)
}

void openRsaKeyManagement(QWidget* context)
{
    auto* screen = new RsaKeyManagementScreen();
    // Its back button leaves this page, not the settings page below it.
    if (auto* back = screen->findChild<QToolButton*>(QStringLiteral("backButton"))) {
        // Only its click: a blanket disconnect would also cut the style sheet's watch
        // on the button's destruction and leave a dangling entry in its cache.
        QObject::disconnect(back, &QToolButton::clicked, nullptr, nullptr);
        QPointer<RsaKeyManagementScreen> guarded(screen);
        // The button sits inside the screen, so the screen is deleted later and not in the middle
        // of the button's own click.
        QObject::connect(back, &QToolButton::clicked, screen, [guarded] {
            if (guarded) guarded->deleteLater();
        });
    }
    // The coroutine starts at the call and goes on after its handle is dropped, so the page opens
    // without waiting for the reload.
    QCoro::Task<void> loading = screen->reload();
    Q_UNUSED(loading)
    pushPlainPage(context, screen);
}

} // namespace

// The key is taken by value because the coroutine may suspend while clearing drafts, when the
// caller's argument can be gone. Side effects follow only from switching off.
QCoro::Task<void> SettingEditors::applySwitch(QString key, bool value)
{
    SettingsService::instance().setValue(key, value);
    if (value) co_return;
    if (key == QLatin1String("mediaProxyEnabled")) {
        MediaProxyService::instance().stop();
    } else if (key == QLatin1String("saveChatDrafts")) {
        co_await DraftService::instance().clearDraftGroup(QStringLiteral("chat"));
    } else if (key == QLatin1String("saveForumDrafts")) {
        co_await DraftService::instance().clearDraftGroup(QStringLiteral("forum"));
    }
}

// Finds the option by comparing label texts and stores its value; with no match nothing is
// written. The texts have to come from the localization that filled the dropdown, or the labels
// may not compare equal. If two options share a label, the first wins. The body never suspends, so
// the write is done when the call returns.
QCoro::Task<bool> SettingEditors::applyCompactChoice(SettingItem item, QString labelText, const AppLocalizations* l10n)
{
    const AppLocalizations& texts = l10n ? *l10n : AppLocalizations::forContext();
    const SettingOption* chosen = nullptr;
    for (const SettingOption& option : item.options) {
        if (SettingTexts::_getSettingTitle(texts, option.labelKey) == labelText) {
            chosen = &option;
            break;
        }
    }
    if (!chosen) co_return false;
    const QString value = chosen->value;
    SettingsService::instance().setValue(item.key, value);
    // Passes the new mode on after the store write. The plain dropdown has no such step, so this
    // entry has to stay with the compact one.
    if (item.key == QLatin1String("ipOverrideMode")) IpOverrideService::instance().setMode(ipOverrideModeNamed(value));
    co_return true;
}

double SettingEditors::sliderMinimum(const QString& key)
{
    return key == QLatin1String("windowOpacity") || key == QLatin1String("imageCompressionQuality") ? 0.1 : 0.0;
}

// Counts the 0.05 steps from the minimum to 1.0: 0.9 / 0.05 = 18, or 1.0 / 0.05 = 20.
int SettingEditors::sliderDivisions(const QString& key)
{
    return sliderMinimum(key) > 0 ? 18 : 20;
}

double SettingEditors::clampSliderValue(const QString& key, double value)
{
    // std::clamp would hand a NaN straight through, and rounding it to a position has no defined
    // result, so non-finite values become full scale.
    if (!std::isfinite(value)) return 1.0;
    return std::clamp(value, sliderMinimum(key), 1.0);
}

QString SettingEditors::percentText(double value)
{
    // Rounding matters: 0.29 * 100 comes out just below 29 in binary floating point, and
    // truncation would show 28%.
    return QString::number(std::lround(value * 100)) + QLatin1Char('%');
}

// Builds one of two forms: a header over plain switches for sub-entries without options, otherwise
// a combo box with any sub-entries below it as rows from _buildSettingItem.
QWidget* SettingEditors::_buildDropdownSetting(QWidget* context, const AppLocalizations& l10n, const SettingItem& item)
{
    auto* card = new SettingCard();
    if (!item.subItems.isEmpty() && item.options.isEmpty()) {
        // The group form: the entry's own value is neither read nor written.
        card->setHeader(item, l10n);
        card->addDivider();
        // These rows skip the dispatcher: each sub-entry becomes a switch whatever its type, and
        // its toggle only writes the store, without the side effects of applySwitch.
        for (const SettingItem& sub : item.subItems)
            card->body()->addWidget(_buildSubSwitchSetting(l10n, sub));
        return card;
    }
    auto* combo = new QComboBox(card);
    combo->setObjectName(QStringLiteral("settingDropdown_") + item.key);
    for (const SettingOption& option : item.options)
        combo->addItem(SettingTexts::_getSettingTitle(l10n, option.labelKey), option.value);
    QPointer<QComboBox> guarded(combo);
    followStoreChoice(combo, [guarded, item] {
        if (!guarded) return;
        const QSignalBlocker blocker(guarded);
        // findData gives -1 for a stored value outside the options, which leaves the combo without
        // a selection.
        guarded->setCurrentIndex(guarded->findData(storedChoice(item)));
    });
    const QString key = item.key;
    // activated comes from user choices only, not from setCurrentIndex, so the refresh above
    // cannot cause a write.
    QObject::connect(combo, &QComboBox::activated, combo, [guarded, key](int index) {
        if (!guarded || index < 0) return;
        SettingsService::instance().setValue(key, guarded->itemData(index).toString());
    });
    card->setHeader(item, l10n, combo);
    for (const SettingItem& sub : item.subItems) {
        QWidget* row = _buildSettingItem(context, sub);
        row->setContentsMargins(24, 0, 0, 0);
        card->body()->addWidget(row);
    }
    return card;
}

QWidget* SettingEditors::_buildCustomDropdownSetting(const AppLocalizations& l10n, const SettingItem& item)
{
    auto* card = new SettingCard();
    auto* combo = new QComboBox(card);
    combo->setObjectName(QStringLiteral("settingDropdown_") + item.key);
    combo->setFixedWidth(170);
    // The lambdas below keep this pointer for the life of the combo, so l10n has to outlive it.
    const AppLocalizations* texts = &l10n;
    for (const SettingOption& option : item.options)
        combo->addItem(SettingTexts::_getSettingTitle(l10n, option.labelKey), option.value);
    QPointer<QComboBox> guarded(combo);
    const int optionCount = item.options.size();
    followStoreChoice(combo, [guarded, item, texts, optionCount] {
        if (!guarded) return;
        const QSignalBlocker blocker(guarded);
        const QString stored = storedChoice(item);
        // A stored value outside the options is shown as itself, as an extra last item.
        while (guarded->count() > optionCount)
            guarded->removeItem(guarded->count() - 1);
        int index = guarded->findData(stored);
        if (index < 0) {
            guarded->addItem(SettingTexts::_getSettingTitle(*texts, stored), QVariant());
            index = guarded->count() - 1;
        }
        guarded->setCurrentIndex(index);
    });
    QObject::connect(combo, &QComboBox::activated, combo, [guarded, item, texts](int index) {
        if (!guarded || index < 0) return;
        // Passes the visible text, not the item data. Picking the extra item therefore writes
        // nothing, unless its text equals an option's label.
        QCoro::Task<bool> chosen = applyCompactChoice(item, guarded->itemText(index), texts);
        Q_UNUSED(chosen)
    });
    card->setHeader(item, l10n, combo);
    return card;
}

// With exclusivity off, a click does not uncheck the other rows by itself. It writes the store,
// and the refresh on the changed signal then checks the row whose value is stored and unchecks the
// rest.
QWidget* SettingEditors::_buildRadioSetting(const AppLocalizations& l10n, const SettingItem& item)
{
    auto* card = new SettingCard();
    card->setHeader(item, l10n);
    card->addDivider();
    auto* group = new QButtonGroup(card);
    group->setExclusive(false); // a stored value outside the options selects no row
    for (const SettingOption& option : item.options) {
        auto* radio = new QRadioButton(SettingTexts::_getSettingTitle(l10n, option.labelKey), card);
        radio->setObjectName(QStringLiteral("settingRadio_") + option.value);
        radio->setAutoExclusive(false);
        radio->setProperty("optionValue", option.value);
        group->addButton(radio);
        card->body()->addWidget(radio);
        const QString key = item.key;
        const QString value = option.value;
        QObject::connect(radio, &QRadioButton::clicked, radio,
                         [key, value] { SettingsService::instance().setValue(key, value); });
    }
    QPointer<QButtonGroup> guarded(group);
    followStoreChoice(group, [guarded, item] {
        if (!guarded) return;
        const QString stored = storedChoice(item);
        for (QAbstractButton* button : guarded->buttons()) {
            const QSignalBlocker blocker(button);
            button->setChecked(button->property("optionValue").toString() == stored);
        }
    });
    return card;
}

// Moving the handle writes the store, and the refresh that follows updates the label. The range is
// set before valueChanged is connected, so the handle's adjustment to it during construction
// writes nothing.
QWidget* SettingEditors::_buildSliderSetting(QWidget* context, const AppLocalizations& l10n, const SettingItem& item)
{
    auto* card = new SettingCard();
    auto* percent = new QLabel(card);
    percent->setObjectName(QStringLiteral("settingPercent"));
    card->setHeader(item, l10n, percent);
    auto* slider = new QSlider(Qt::Horizontal, card);
    slider->setObjectName(QStringLiteral("settingSlider_") + item.key);
    const QString key = item.key;
    slider->setRange(sliderPosition(key, sliderMinimum(key)), sliderPosition(key, 1.0));
    slider->setSingleStep(1);
    slider->setPageStep(2);
    card->body()->addWidget(slider);
    const double fallback = item.defaultValue.toDouble();
    QPointer<SettingCard> guardedCard(card);
    QPointer<QSlider> guarded(slider);
    QPointer<QLabel> guardedPercent(percent);
    followStoreChoice(slider, [guardedCard, guarded, guardedPercent, key, fallback] {
        if (!guarded || !guardedCard || !guardedPercent) return;
        if (key == QLatin1String("imageCompressionQuality")) {
            // The quality card is visible only while compression is on, and a missing switch value
            // counts as on. It reacts at once because the refresh runs for writes under other keys
            // too.
            const bool enabled = SettingsService::instance().getValue(QStringLiteral("imageCompressionEnabled"), true);
            guardedCard->setVisible(enabled);
        }
        const double value = clampSliderValue(key, SettingsService::instance().getValue(key, fallback));
        // Without the blocker, setValue would emit valueChanged and write the rounded position
        // back: a stored 0.87 sets position 17 and would become 0.85, while the label shows 87%.
        const QSignalBlocker blocker(guarded);
        guarded->setValue(sliderPosition(key, value));
        guardedPercent->setText(percentText(value));
        guarded->setToolTip(percentText(value));
    });
    // Taken once at build time, so context has to sit in its final window by then; with a null
    // context no window opacity is applied.
    QPointer<QWidget> window(context ? context->window() : nullptr);
    QObject::connect(slider, &QSlider::valueChanged, slider, [key, window](int position) {
        // Removes binary noise before storing: 3 * 0.05 is slightly above 0.15, becomes 15 after
        // scaling and rounding, and is stored as 0.15.
        const double value = clampSliderValue(key, std::round(position * kSliderStep * 100.0) / 100.0);
        if (!SettingsService::instance().setValue(key, value)) {
            qCWarning(lcSettingEditors) << "SettingEditors: slider write failed for" << key;
            return;
        }
        if (key == QLatin1String("windowOpacity") && window) window->setWindowOpacity(value);
    });
    return card;
}

// The card holds one tile whose tap is routed by the entry's key. A key that matches no branch
// still gets a tile, but tapping it does nothing, as does a router page when no router is found.
QWidget* SettingEditors::_buildNavigationSetting(QWidget* context, const AppLocalizations& l10n,
                                                 const SettingItem& item)
{
    auto* card = new SettingCard();
    QPointer<QWidget> guardedContext(context);
    const QString key = item.key;
    std::function<void()> onTap = [guardedContext, key] {
        if (!guardedContext) return;
        if (key == QLatin1String("aboutApp")) {
            if (AppRouter* router = appRouterOf(guardedContext)) {
                QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/about"));
                Q_UNUSED(pushed)
            }
        } else if (key == QLatin1String("launchInAppBrowser")) {
            if (AppRouter* router = appRouterOf(guardedContext)) {
                QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/browser"));
                Q_UNUSED(pushed)
            }
        } else if (key == QLatin1String("connectivitySelfCheck")) {
            ConnectivitySelfCheckScreen::open(guardedContext);
        } else if (key == QLatin1String("savedRsaKeys") || key == QLatin1String("savedRsaKeysSecurity")) {
            openRsaKeyManagement(guardedContext);
        }
    };
    auto* tile = new SettingNavTile(SettingCard::symbolIcon(item.icon),
                                    SettingTexts::_getSettingTitle(l10n, item.titleKey), QString(), onTap, true, card);
    tile->setObjectName(QStringLiteral("settingNav_") + key);
    card->body()->addWidget(tile);
    return card;
}
