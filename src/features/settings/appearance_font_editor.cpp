// The font editor of the appearance settings: the font dropdown and the custom font name.
#include "features/settings/appearance_setting_editors.h"

#include "base/app_localizations.h"
#include "features/settings/setting_card.h"
#include "models/settings_service.h"
#include "shell/font_loader_service.h"
#include "ui/form_field.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

const QString kFontFamilyKey = QStringLiteral("fontFamily");
const QString kCustomFontNameKey = QStringLiteral("customFontName");

QString fontSystemDefault()
{
    return QString::fromLatin1(FontLoaderService::kSystemDefault);
}

QString fontCustomChoice()
{
    return QString::fromLatin1(FontLoaderService::kCustom);
}

// The font a choice is written in: the platform's for "System Default" and
// "__custom__", else the family itself.
QFont fontOfChoice(const QString& choice)
{
    QFont font = QGuiApplication::font();
    if (choice != fontSystemDefault() && choice != fontCustomChoice()) font.setFamilies({choice});
    return font;
}

// Runs refresh once at once, so the widgets are right before the first change, and then on each
// change signal. The refresh takes no arguments and so cannot tell which key changed. The
// connection ends when owner is destroyed.
void followStoreFont(QObject* owner, const std::function<void()>& refresh)
{
    refresh();
    QObject::connect(&SettingsService::instance(), &SettingsService::changed, owner, refresh);
}

} // namespace

// Rewrites the two older names and writes only when the value differs, so a repeated call finds
// the new name and leaves the store alone. An unset key reads as the bundled family and is not
// written.
QString AppearanceSettingEditors::migratedFontChoice()
{
    SettingsService& settings = SettingsService::instance();
    const QString stored = settings.getValue(kFontFamilyKey, QString::fromLatin1(FontLoaderService::kBundledFamily));
    QString migrated = stored;
    if (stored == QLatin1String("harmonyos"))
        migrated = QString::fromLatin1(FontLoaderService::kBundledFamily);
    else if (stored == QLatin1String("system"))
        migrated = fontSystemDefault();
    if (migrated != stored) settings.setValue(kFontFamilyKey, migrated);
    return migrated;
}

// Only the display falls back. The stored family stays, so it is shown again once the choices
// contain it.
QString AppearanceSettingEditors::shownFontChoice(const QStringList& choices)
{
    const QString stored =
        SettingsService::instance().getValue(kFontFamilyKey, QString::fromLatin1(FontLoaderService::kBundledFamily));
    return choices.contains(stored) ? stored : fontSystemDefault();
}

QString AppearanceSettingEditors::_getFontDisplayName(const AppLocalizations& l10n, const QString& choice)
{
    if (choice == fontSystemDefault()) return l10n.appearanceFontSystemDefault();
    if (choice == QLatin1String(FontLoaderService::kBundledFamily)) return l10n.appearanceFontBundled();
    if (choice == fontCustomChoice()) return l10n.appearanceFontCustom();
    return choice;
}

// There is no co_await in here, so the whole body has run by the time the caller gets the task.
// The load is asked for before the write, so whoever follows the store reacts after that request.
QCoro::Task<void> AppearanceSettingEditors::chooseFont(QString choice)
{
    FontLoaderService& loader = FontLoaderService::instance();
    if (choice == fontCustomChoice()) {
        // With no name typed yet there is nothing to load, but the custom choice is still stored;
        // that is what makes the name field appear.
        const QString name = SettingsService::instance().getValue(kCustomFontNameKey, QString());
        // Looked up among the installed families only; the result is not needed here.
        if (!name.isEmpty()) loader.loadFont(name);
    } else {
        loader.loadFont(choice);
    }
    SettingsService::instance().setValue(kFontFamilyKey, choice);
    co_return;
}

QWidget* AppearanceSettingEditors::_buildFontDropdownSetting(QWidget*, const AppLocalizations& l10n,
                                                             const SettingItem& item)
{
    // Must come before the list is first refreshed: shownFontChoice compares the raw stored value
    // with the choices, and an older name missing from them would show as the system default.
    migratedFontChoice();
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* card = new SettingCard(column);
    auto* combo = new QComboBox(card);
    combo->setObjectName(QStringLiteral("settingDropdown_fontFamily"));
    // At least 200 px, wider where a choice's name needs it, so none is cut off.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setMinimumWidth(200);
    combo->setMaximumWidth(300);
    // The open list is at most 320 px high.
    combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    // This limit counts rows, and styles that open the list as a menu ignore it, so it relies on
    // the popup style set above.
    combo->setMaxVisibleItems(10);
    const QStringList choices = FontLoaderService::instance().getSystemFonts();
    for (const QString& choice : choices) {
        // The label may be translated; the item data holds the raw choice, which is what gets
        // looked up and stored.
        combo->addItem(_getFontDisplayName(l10n, choice), choice);
        combo->setItemData(combo->count() - 1, fontOfChoice(choice), Qt::FontRole);
    }
    card->setHeader(item, l10n, combo);
    layout->addWidget(card);

    auto* customCard = new SettingCard(column);
    customCard->setObjectName(QStringLiteral("customFontCard"));
    SettingItem customItem;
    customItem.key = QStringLiteral("customFontName");
    customItem.titleKey = QStringLiteral("appearanceCustomFontTitle");
    customItem.descriptionKey = QStringLiteral("appearanceCustomFontHint");
    customCard->setHeader(customItem, l10n);
    auto* field = new FormField(l10n.appearanceCustomFontTitle(), QIcon(), FormField::Echo::normal, customCard);
    field->setObjectName(QStringLiteral("customFontField"));
    field->lineEdit()->setPlaceholderText(l10n.appearanceCustomFontExample());
    // Prefilling cannot write back to the store, because textEdited fires for the user's edits
    // only. The refresh below leaves this field alone too, so the cursor does not jump while
    // typing.
    field->setText(SettingsService::instance().getValue(kCustomFontNameKey, QString()));
    customCard->body()->addWidget(field);
    layout->addWidget(customCard);
    // Written as typed, untrimmed; nothing is loaded until the choice is made again.
    QObject::connect(field->lineEdit(), &QLineEdit::textEdited, field,
                     [](const QString& text) { SettingsService::instance().setValue(kCustomFontNameKey, text); });

    QPointer<QComboBox> guarded(combo);
    QPointer<SettingCard> guardedCustom(customCard);
    // The choices are copied when the card is built, so a family installed later is not known to
    // this list until the card is built again.
    followStoreFont(combo, [guarded, guardedCustom, choices] {
        if (!guarded || !guardedCustom) return;
        const QString shown = shownFontChoice(choices);
        const QSignalBlocker blocker(guarded);
        // findData gives -1 when the shown choice is not in the list, which leaves the closed box
        // without a selection.
        guarded->setCurrentIndex(guarded->findData(shown));
        QFont closed = fontOfChoice(shown);
        if (shown == fontCustomChoice()) {
            // A typed name is used for drawing only when an installed family has it.
            const QString typed = SettingsService::instance().getValue(kCustomFontNameKey, QString());
            if (!typed.isEmpty() && choices.contains(typed)) closed.setFamilies({typed});
        }
        guarded->setFont(closed);
        guardedCustom->setVisible(shown == fontCustomChoice());
    });
    // activated fires only for a pick by the user, and also when the current row is picked again.
    // That second case is what loads a newly typed custom name; currentIndexChanged would stay
    // silent.
    QObject::connect(combo, &QComboBox::activated, combo, [guarded](int index) {
        if (!guarded || index < 0) return;
        QCoro::Task<void> choosing = chooseFont(guarded->itemData(index).toString());
        Q_UNUSED(choosing)
    });
    return column;
}
