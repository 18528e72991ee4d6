/*
 * Turns a settings entry into the widget that edits it. _buildSettingItem gets the kind from
 * editorKindFor, hands the entry to the builder of that kind or to SettingEditorRegistry, and then
 * tags the row with its name and kind. The switches and the toggle built here share one loop: a
 * user action writes SettingsService, the changed signal runs a refresh, and the refresh sets the
 * control from the store with its signals blocked. The store therefore holds the value, and the
 * widgets only mirror it.
 */
#include "features/settings/setting_editors.h"

#include "base/app_localizations.h"
#include "features/settings/setting_card.h"
#include "features/settings/setting_editor_registry.h"
#include "features/settings/setting_texts.h"
#include "models/settings_service.h"
#include "storage/draft_service.h"
#include "storage/media_proxy_service.h"
#include "ui/kit_style.h"
#include "ui/kit_switch.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Consulted only for entries of the dropdown type. A dropdown key missing here gets the plain
// combo, which shows no selection for a stored value outside the options, where the compact one
// shows the value itself.
const QSet<QString>& compactDropdownKeys()
{
    static const QSet<QString> keys = {QStringLiteral("language"),
                                       QStringLiteral("themeColor"),
                                       QStringLiteral("layoutMode"),
                                       QStringLiteral("messageDisplayStyle"),
                                       QStringLiteral("builtInKeyboardMode"),
                                       QStringLiteral("linkOpenMode"),
                                       QStringLiteral("browserMixedContent"),
                                       QStringLiteral("explicitSyncCooldownSeconds"),
                                       QStringLiteral("notificationLevel"),
                                       QStringLiteral("ipOverrideMode")};
    return keys;
}

// The custom entries that have an editor of their own somewhere in the program.
const QSet<QString>& ownEditorKeys()
{
    // A customWidget entry whose key is missing here becomes an empty row, even if a factory is
    // registered for it, because editorKindFor checks this set before the registry is asked.
    static const QSet<QString> keys = {QStringLiteral("backgroundImage"),      QStringLiteral("customTheme"),
                                       QStringLiteral("maxCachedRooms"),       QStringLiteral("wideScreenThreshold"),
                                       QStringLiteral("splitScreenThreshold"), QStringLiteral("automaticPreviewMaxMiB"),
                                       QStringLiteral("localStorage"),         QStringLiteral("ipOverrideDomains"),
                                       QStringLiteral("ipOverrideEntries"),    QStringLiteral("trustedDomains"),
                                       QStringLiteral("connectionStatus"),     QStringLiteral("masterPassword"),
                                       QStringLiteral("biometricUnlock"),      QStringLiteral("lockNow"),
                                       QStringLiteral("browserUserAgent"),     QStringLiteral("permissionStatus"),
                                       QStringLiteral("checkUpdateNow")};
    return keys;
}

QString storedText(const SettingItem& item)
{
    return SettingsService::instance().getValue(item.key, item.defaultValue.toString());
}

bool storedBool(const SettingItem& item)
{
    return SettingsService::instance().getValue(item.key, item.defaultValue.toBool());
}

// Calls refresh now and after every write of the store, while owner lives.
void followStore(QObject* owner, const std::function<void()>& refresh)
{
    // The refresh runs for writes under other keys too, which the customTheme row relies on: it
    // watches themeColor.
    refresh();
    QObject::connect(&SettingsService::instance(), &SettingsService::changed, owner, refresh);
}

// Ties a switch to the entry's stored value in both directions. awaitSideEffects chooses between
// applySwitch and a bare store write. Neither path is waited for: the task is dropped, and
// clearing drafts can still be under way when the handler returns.
KitSwitch* boundSwitch(const SettingItem& item, QWidget* parent, bool awaitSideEffects)
{
    auto* control = new KitSwitch(parent);
    control->setObjectName(QStringLiteral("settingSwitch_") + item.key);
    control->setCheckable(true);
    QPointer<KitSwitch> guarded(control);
    followStore(control, [guarded, item] {
        if (!guarded) return;
        // setChecked would otherwise emit toggled, and the handler below would write the value
        // just read back to the store, running the side effects again.
        const QSignalBlocker blocker(guarded);
        guarded->setChecked(storedBool(item));
    });
    const QString key = item.key;
    QObject::connect(control, &KitSwitch::toggled, control, [key, awaitSideEffects](bool value) {
        if (awaitSideEffects) {
            QCoro::Task<void> applied = SettingEditors::applySwitch(key, value);
            Q_UNUSED(applied)
        } else {
            SettingsService::instance().setValue(key, value);
        }
    });
    return control;
}

} // namespace

// Decides by type first; only dropdown entries leave the switch and are then told apart by key and
// by content. subSwitch is never returned, since the dropdown group builds its switches directly.
SettingEditorKind SettingEditors::editorKindFor(const SettingItem& item)
{
    switch (item.type) {
    case SettingType::customWidget:
        return ownEditorKeys().contains(item.key) ? SettingEditorKind::ownEditor : SettingEditorKind::empty;
    case SettingType::slider:
        return SettingEditorKind::slider;
    case SettingType::navigation:
        return SettingEditorKind::navigation;
    case SettingType::radio:
        return SettingEditorKind::radio;
    case SettingType::switchSetting:
        return SettingEditorKind::switchRow;
    case SettingType::dropdown:
        break;
    }
    // The font and the search engine have pickers of their own.
    if (item.key == QLatin1String("fontFamily") || item.key == QLatin1String("browserSearchEngine"))
        return SettingEditorKind::ownEditor;
    // The key checks come before the look at the content, so a listed key stays compact even when
    // its entry has sub-entries and no options.
    if (compactDropdownKeys().contains(item.key)) return SettingEditorKind::compactDropdown;
    if (item.key == QLatin1String("theme")) return SettingEditorKind::toggle;
    if (!item.subItems.isEmpty() && item.options.isEmpty()) return SettingEditorKind::dropdownGroup;
    return SettingEditorKind::dropdown;
}

// The names end up in the row's settingEditor property. switchRow is named "switch", unlike its
// enumerator, so code that matches on the property has to use these strings.
QString SettingEditors::editorKindName(SettingEditorKind kind)
{
    switch (kind) {
    case SettingEditorKind::empty:
        return QStringLiteral("empty");
    case SettingEditorKind::switchRow:
        return QStringLiteral("switch");
    case SettingEditorKind::toggle:
        return QStringLiteral("toggle");
    case SettingEditorKind::subSwitch:
        return QStringLiteral("subSwitch");
    case SettingEditorKind::dropdown:
        return QStringLiteral("dropdown");
    case SettingEditorKind::dropdownGroup:
        return QStringLiteral("dropdownGroup");
    case SettingEditorKind::compactDropdown:
        return QStringLiteral("compactDropdown");
    case SettingEditorKind::radio:
        return QStringLiteral("radio");
    case SettingEditorKind::slider:
        return QStringLiteral("slider");
    case SettingEditorKind::navigation:
        return QStringLiteral("navigation");
    case SettingEditorKind::ownEditor:
        return QStringLiteral("ownEditor");
    }
    return {};
}

// The row is used after the switch without a null test, so each case has to set it, and a new kind
// needs a case here. The caller has to give the returned row its place in a layout.
QWidget* SettingEditors::_buildSettingItem(QWidget* context, const SettingItem& item)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    const SettingEditorKind kind = editorKindFor(item);
    QWidget* row = nullptr;
    switch (kind) {
    case SettingEditorKind::empty:
        row = new QWidget();
        row->setFixedHeight(0);
        break;
    case SettingEditorKind::switchRow:
        row = _buildSwitchSetting(l10n, item);
        break;
    case SettingEditorKind::toggle:
        row = _buildToggleSwitchSetting(l10n, item);
        break;
    case SettingEditorKind::subSwitch:
        row = _buildSubSwitchSetting(l10n, item);
        break;
    case SettingEditorKind::dropdown:
    case SettingEditorKind::dropdownGroup:
        row = _buildDropdownSetting(context, l10n, item);
        break;
    case SettingEditorKind::compactDropdown:
        row = _buildCustomDropdownSetting(l10n, item);
        break;
    case SettingEditorKind::radio:
        row = _buildRadioSetting(l10n, item);
        break;
    case SettingEditorKind::slider:
        row = _buildSliderSetting(context, l10n, item);
        break;
    case SettingEditorKind::navigation:
        row = _buildNavigationSetting(context, l10n, item);
        break;
    case SettingEditorKind::ownEditor: {
        // create gives null until an area registers its factory. A row built before that keeps its
        // placeholder, as nothing here rebuilds it, so registration has to come first.
        QWidget* own = SettingEditorRegistry::instance().create(item, context);
        row = own ? own : buildOwnEditorPlaceholder(l10n, item);
        break;
    }
    }
    if (item.key == QLatin1String("customTheme")) {
        // Shown only while the custom theme colour is chosen, whoever chose it.
        QPointer<QWidget> guarded(row);
        followStore(row, [guarded] {
            if (!guarded) return;
            const QString color =
                SettingsService::instance().getValue(QStringLiteral("themeColor"), QStringLiteral("blue"));
            guarded->setVisible(color == QLatin1String("custom"));
        });
    }
    // Set last, so it replaces any object name the builder or factory gave the outermost widget;
    // names on inner controls, such as those starting with settingSwitch_, stay.
    row->setObjectName(QStringLiteral("setting_") + item.key);
    row->setProperty("settingEditor", editorKindName(kind));
    return row;
}

QWidget* SettingEditors::buildOwnEditorPlaceholder(const AppLocalizations& l10n, const SettingItem& item)
{
    auto* card = new SettingCard();
    card->setHeader(item, l10n);
    return card;
}

QWidget* SettingEditors::_buildSwitchSetting(const AppLocalizations& l10n, const SettingItem& item)
{
    auto* card = new SettingCard();
    KitSwitch* control = boundSwitch(item, card, true);
    card->setHeader(item, l10n, control);
    return card;
}

// Returns a bare row meant to sit in the body of a group's card. Passing false to boundSwitch
// makes a toggle here a store write and nothing more.
QWidget* SettingEditors::_buildSubSwitchSetting(const AppLocalizations& l10n, const SettingItem& item)
{
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 6, 16, 6);
    SettingCard::addHeaderContent(layout, item, l10n, row);
    layout->addWidget(boundSwitch(item, row, false));
    return row;
}

// Keys other than theme get a plain circle for each value. Under theme, a value outside the three
// known ones falls back to brightness_medium.
QString SettingEditors::_getToggleIcon(const QString& key, const QString& value)
{
    if (key != QLatin1String("theme")) return QStringLiteral("circle");
    if (value == QLatin1String("system")) return QStringLiteral("brightness_auto");
    if (value == QLatin1String("light")) return QStringLiteral("light_mode");
    if (value == QLatin1String("dark")) return QStringLiteral("dark_mode");
    return QStringLiteral("brightness_medium");
}

// Builds one icon button per option in an exclusive group. A click stores the option's value, and
// the refresh then marks the matching segment and recolours icons and track.
QWidget* SettingEditors::_buildToggleSwitchSetting(const AppLocalizations& l10n, const SettingItem& item)
{
    auto* card = new SettingCard();
    auto* segments = new QWidget(card);
    segments->setObjectName(QStringLiteral("settingToggle_") + item.key);
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    auto* group = new QButtonGroup(segments);
    group->setExclusive(true);
    for (const SettingOption& option : item.options) {
        auto* segment = new QToolButton(segments);
        segment->setObjectName(QStringLiteral("toggleSegment_") + option.value);
        segment->setCheckable(true);
        segment->setAutoRaise(true);
        segment->setIconSize(QSize(20, 20));
        segment->setFixedSize(40, 30);
        segment->setToolTip(SettingTexts::_getSettingTitle(l10n, option.labelKey));
        segment->setAccessibleName(segment->toolTip());
        segment->setProperty("optionValue", option.value);
        group->addButton(segment);
        row->addWidget(segment);
        const QString key = item.key;
        const QString value = option.value;
        QObject::connect(segment, &QToolButton::clicked, segment,
                         [key, value] { SettingsService::instance().setValue(key, value); });
    }
    QPointer<QWidget> guarded(segments);
    // group is captured as a plain pointer: it is a child of segments, so the guard on segments
    // covers it as well.
    followStore(segments, [guarded, group, item] {
        if (!guarded) return;
        const QString stored = storedText(item);
        // Colours are asked for on each refresh, since a change of the theme or theme colour also
        // arrives as a store write and may alter them.
        const QColor on = KitStyle::color(guarded, KitRole::onPrimary);
        const QColor off = KitStyle::color(guarded, KitRole::onSurfaceVariant);
        const QColor selected = KitStyle::color(guarded, KitRole::primary);
        const QColor track = KitStyle::color(guarded, KitRole::surfaceContainerHighest);
        // The first rule is bound to the object name, for example #settingToggle_theme, so the
        // track colour fills the container and not the buttons. The key thus has to be valid in a
        // style sheet selector.
        guarded->setStyleSheet(
            QStringLiteral("#%1 { background: %2; border-radius: 10px; } QToolButton { border: none; "
                           "border-radius: 10px; background: transparent; } QToolButton:checked { background: %3; }")
                .arg(guarded->objectName(), track.name(QColor::HexArgb), selected.name(QColor::HexArgb)));
        for (QAbstractButton* button : group->buttons()) {
            const QString value = button->property("optionValue").toString();
            const bool checked = value == stored;
            const QSignalBlocker blocker(button);
            button->setChecked(checked);
            // The style sheet only changes the background of the checked segment; the icon gets
            // its contrast by being made anew in the matching colour.
            button->setIcon(
                SettingCard::symbolIcon(SettingEditors::_getToggleIcon(item.key, value), checked ? on : off));
        }
    });
    card->setHeader(item, l10n, segments);
    return card;
}
