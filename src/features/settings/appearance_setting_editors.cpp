// The background picture and custom theme colour editors of the appearance settings.
#include "features/settings/appearance_setting_editors.h"

#include "base/app_localizations.h"
#include "base/ov_json.h"
#include "features/settings/colour_picker_widget.h"
#include "features/settings/setting_card.h"
#include "features/settings/setting_editor_registry.h"
#include "features/settings/setting_texts.h"
#include "features/settings/theme_from_image.h"
#include "models/settings_service.h"
#include "storage/file_dialogs.h"
#include "ui/bounded_image_reader.h"
#include "ui/divider_line.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

Q_LOGGING_CATEGORY(lcAppearanceSettings, "AppearanceSettings")

namespace {

const QString kBackgroundPathKey = QStringLiteral("backgroundImagePath");
const QString kCustomColoursKey = QStringLiteral("customColors");

// The 32 px circle at the end of a colour row: filled with the slot's colour,
// or empty with a small plus while the slot is unset.
class ColourSlotSwatch : public QAbstractButton
{
public:
    explicit ColourSlotSwatch(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // nullopt means the slot is unset. The slotFilled property mirrors that state, so it can be
    // read from outside without looking at the painting.
    void setSlotColour(std::optional<quint32> argb)
    {
        m_colour = argb;
        setProperty("slotFilled", argb.has_value());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 2 px pen is centred on the outline, so half of it falls outside. Insetting by 1 px
        // puts the circle at 1 to 31 and the stroke's outer edge at 0 to 32, exactly the widget.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(KitStyle::color(this, KitRole::outline), 2));
        // fromRgba keeps the alpha byte; building a QColor straight from the number would drop it
        // and paint the colour opaque.
        painter.setBrush(m_colour ? QBrush(QColor::fromRgba(*m_colour)) : QBrush(Qt::NoBrush));
        painter.drawEllipse(circle);
        if (!m_colour) {
            const QIcon plus = SettingCard::symbolIcon(QStringLiteral("add"));
            // A 16 px icon in a 32 px square needs an offset of (32 - 16) / 2 = 8 to be centred.
            plus.paint(&painter, QRect(8, 8, 16, 16));
        }
    }

private:
    std::optional<quint32> m_colour;
};

// The first refresh runs inside this call, so the widgets it touches must exist already. The
// connection ends with owner, so a refresh may use owner itself without a guard.
void followAppearanceStore(QObject* owner, const std::function<void()>& refresh)
{
    refresh();
    QObject::connect(&SettingsService::instance(), &SettingsService::changed, owner, refresh);
}

QString backgroundFailureText(const AppLocalizations& l10n, BoundedImageReader::Failure failure)
{
    // There is no default case, so a compiler can warn when a failure kind is added and not
    // listed. Both kinds that break out get the "unreadable" text.
    switch (failure) {
    case BoundedImageReader::Failure::tooLarge:
        return l10n.appearanceBackgroundTooLarge();
    case BoundedImageReader::Failure::notAnImage:
        return l10n.appearanceBackgroundNotImage();
    case BoundedImageReader::Failure::unreadable:
    case BoundedImageReader::Failure::none:
        break;
    }
    return l10n.appearanceBackgroundUnreadable();
}

QStringList pictureExtensions()
{
    QStringList extensions;
    // The formats depend on the image plugins present at run time.
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        extensions.append(QString::fromLatin1(format).toLower());
    // removeDuplicates compares case-sensitively, so it works only because the names were
    // lower-cased first.
    extensions.removeDuplicates();
    return extensions;
}

// A missing value or one that is not an object comes back as an empty object, so callers can look
// up, set and erase slots without checking the type first.
OvJson storedColourMap()
{
    const std::optional<OvJson> stored = SettingsService::instance().getJsonValue(kCustomColoursKey);
    return stored && stored->is_object() ? *stored : OvJson::object();
}

} // namespace

// The name is the key in the stored colour map and must stay stable; the label is only shown.
// _generateThemeFromImage walks this list as well, so a slot not listed here is neither editable
// nor taken from a picture.
QList<AppearanceSettingEditors::ColourSlot> AppearanceSettingEditors::colourSlots(const AppLocalizations& l10n)
{
    return {{QStringLiteral("seedColor"), l10n.appearanceColorSeed()},
            {QStringLiteral("primary"), l10n.appearanceColorPrimary()},
            {QStringLiteral("secondary"), l10n.appearanceColorSecondary()},
            {QStringLiteral("tertiary"), l10n.appearanceColorTertiary()},
            {QStringLiteral("surface"), l10n.appearanceColorSurface()},
            {QStringLiteral("background"), l10n.appearanceColorBackground()},
            {QStringLiteral("error"), l10n.appearanceColorError()}};
}

QWidget* AppearanceSettingEditors::_buildBackgroundImageSetting(QWidget* context, const AppLocalizations& l10n,
                                                                const SettingItem& item)
{
    // The card is returned without a parent, so the caller has to place it somewhere that owns it.
    auto* card = new SettingCard();
    card->setHeader(item, l10n);
    card->addDivider();
    // The tiles belong to the card, not to context, and may be clicked after context is gone. The
    // QPointer turns null then and the click does nothing.
    QPointer<QWidget> guarded(context);
    auto* select = new SettingNavTile(
        SettingCard::symbolIcon(QStringLiteral("image")), l10n.appearanceSelectBackground(), QString(),
        [guarded] {
            if (!guarded) return;
            // Dropping the task does not cancel it: a QCoro coroutine starts at once and goes on
            // by itself after the file dialog closes.
            QCoro::Task<void> selecting = selectBackgroundImage(guarded);
            Q_UNUSED(selecting)
        },
        true, card);
    select->setObjectName(QStringLiteral("selectBackgroundImage"));
    card->body()->addWidget(select);
    auto* clear = new SettingNavTile(
        SettingCard::symbolIcon(QStringLiteral("delete")), l10n.appearanceClearBackground(), QString(),
        [guarded] {
            if (guarded) clearBackgroundImage(guarded);
        },
        true, card);
    clear->setObjectName(QStringLiteral("clearBackgroundImage"));
    card->body()->addWidget(clear);
    auto* generate = new SettingNavTile(
        SettingCard::symbolIcon(QStringLiteral("palette")), l10n.appearanceThemeFromBackground(),
        l10n.appearanceThemeFromBackgroundHint(),
        [guarded] {
            if (!guarded) return;
            // The path is read at the click, not when the card is built, so the picture used is
            // the one stored now.
            _generateThemeFromImage(guarded, SettingsService::instance().getValue(kBackgroundPathKey, QString()));
        },
        true, card);
    generate->setObjectName(QStringLiteral("themeFromBackground"));
    card->body()->addWidget(generate);
    QPointer<QWidget> guardedClear(clear);
    QPointer<QWidget> guardedGenerate(generate);
    // Clearing and theme generation need a picture, so both tiles show only while a path is
    // stored. Choosing or clearing one changes the store, and that signal brings the tiles up to
    // date without rebuilding the card.
    followAppearanceStore(card, [guardedClear, guardedGenerate] {
        if (!guardedClear || !guardedGenerate) return;
        const bool chosen = !SettingsService::instance().getValue(kBackgroundPathKey, QString()).isEmpty();
        guardedClear->setVisible(chosen);
        guardedGenerate->setVisible(chosen);
    });
    return card;
}

QCoro::Task<void> AppearanceSettingEditors::selectBackgroundImage(QWidget* context)
{
    // The page can be closed while the file dialog is open, so context itself must not be used
    // after the co_await, only this guard.
    QPointer<QWidget> guarded(context);
    // Holding the shared pointer keeps the dialogs object alive through the wait, even if another
    // one becomes current meanwhile.
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    if (!dialogs) co_return;
    const QStringList extensions = pictureExtensions();
    const std::optional<QString> path = co_await dialogs->openFilePath(extensions);
    // Cancelling the dialog gives no path; that ends here with the old background kept and no
    // message.
    if (!path || path->isEmpty()) co_return;
    // The picture must decode within the limits before it replaces the old one.
    const BoundedImageReader::Result probe = BoundedImageReader::readFitting(*path, QSize(64, 64));
    // Only the success of this trial read counts. The small decoded picture is thrown away.
    if (!probe.ok()) {
        qCWarning(lcAppearanceSettings) << "AppearanceSettingEditors: the chosen background cannot be used";
        if (guarded)
            OrvaneSnackbarService::instance().showError(
                backgroundFailureText(AppLocalizations::forContext(guarded), probe.failure));
        co_return;
    }
    // The store gets the path, not the picture, so the file has to stay where it is. The write
    // does not depend on the page: if that has closed, only the message is left out.
    SettingsService::instance().setValue(kBackgroundPathKey, *path);
    if (guarded)
        OrvaneSnackbarService::instance().showSuccess(
            AppLocalizations::forContext(guarded).appearanceBackgroundSelected());
}

void AppearanceSettingEditors::clearBackgroundImage(QWidget* context)
{
    // Removes the key rather than storing an empty path; readers get their empty default, which
    // hides the clear and generate tiles. The picture file is not touched.
    SettingsService::instance().remove(kBackgroundPathKey);
    if (context)
        OrvaneSnackbarService::instance().showSuccess(
            AppLocalizations::forContext(context).appearanceBackgroundCleared());
}

// Reads the picture, ranks its colours, maps them to slots and stores the outcome, all before it
// returns. False covers a failed read and a failed write, both reported, and a picture that gave
// no slots, which is not.
bool AppearanceSettingEditors::_generateThemeFromImage(QWidget* context, const QString& path)
{
    // The store write below can make the page redraw, so context may be gone by the time a message
    // is due.
    QPointer<QWidget> guarded(context);
    const BoundedImageReader::Result read = BoundedImageReader::read(path);
    if (!read.ok()) {
        qCCritical(lcAppearanceSettings) << "Failed to generate theme from image"
                                         << (read.failure == BoundedImageReader::Failure::unreadable
                                                 ? "the file could not be read"
                                                 : "Failed to decode image");
        if (guarded)
            OrvaneSnackbarService::instance().showError(
                AppLocalizations::forContext(guarded).appearanceThemeExtractFailed());
        return false;
    }
    const QMap<QString, quint32> slots = ThemeFromImage::slotsFrom(ThemeFromImage::rankedColors(read.image));
    // An empty picture changes nothing and says nothing.
    if (slots.isEmpty()) return false;
    OvJson colours = OvJson::object();
    // Walks the editor's slots, not the extracted ones: an extracted name the editor does not list
    // is dropped, and a listed slot without a colour stays out of the map and so counts as unset.
    for (const ColourSlot& slot : colourSlots(AppLocalizations::forContext(guarded))) {
        if (slots.contains(slot.name)) colours[slot.name.toStdString()] = slots.value(slot.name);
    }
    // The whole previous map is replaced, and the theme switches to it in the same
    // write; the map is kept as its JSON text, as the store keeps every object.
    const bool stored = SettingsService::instance().setValues(
        {{kCustomColoursKey, OvJson(colours.dump())}, {QStringLiteral("themeColor"), OvJson("custom")}});
    if (!stored) {
        qCCritical(lcAppearanceSettings) << "Failed to generate theme from image"
                                         << "the settings were not written";
        if (guarded)
            OrvaneSnackbarService::instance().showError(
                AppLocalizations::forContext(guarded).appearanceThemeExtractFailed());
        return false;
    }
    if (guarded)
        OrvaneSnackbarService::instance().showSuccess(AppLocalizations::forContext(guarded).appearanceThemeExtracted());
    return true;
}

QWidget* AppearanceSettingEditors::_buildCustomThemeSetting(QWidget* context, const AppLocalizations& l10n,
                                                            const SettingItem& item)
{
    auto* card = new SettingCard();
    auto* expand = new QToolButton(card);
    expand->setObjectName(QStringLiteral("customThemeExpand"));
    // The checked state is the expanded state, so the button needs no flag of its own and toggled
    // reports each change.
    expand->setCheckable(true);
    expand->setAutoRaise(true);
    expand->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    expand->setIconSize(QSize(24, 24));
    expand->setToolTip(SettingTexts::_getSettingTitle(l10n, item.titleKey));
    // The button shows only an arrow, so a screen reader needs the setting's title as its name.
    expand->setAccessibleName(expand->toolTip());
    card->setHeader(item, l10n, expand);

    auto* body = new QWidget(card);
    body->setObjectName(QStringLiteral("customThemeBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = dividerLine(body);
    column->addWidget(divider);
    for (const ColourSlot& slot : colourSlots(l10n))
        column->addWidget(_buildColorPickerTile(context, slot));
    QPointer<QWidget> guarded(context);
    auto* reset = new SettingNavTile(
        SettingCard::symbolIcon(QStringLiteral("refresh")), l10n.appearanceResetColors(), QString(),
        [guarded] {
            if (!guarded) return;
            QCoro::Task<void> resetting = resetCustomColours(guarded);
            Q_UNUSED(resetting)
        },
        true, body);
    reset->setObjectName(QStringLiteral("resetCustomColors"));
    column->addWidget(reset);
    card->body()->addWidget(body);
    body->hide();

    // The single place that ties the body's visibility to the arrow's direction; the first display
    // and each toggle go through it, so the two cannot disagree.
    const auto showExpanded = [expand, body](bool expanded) {
        body->setVisible(expanded);
        expand->setIcon(SettingCard::symbolIcon(expanded ? QStringLiteral("keyboard_arrow_up")
                                                         : QStringLiteral("keyboard_arrow_down")));
    };
    // The page redraws its cards after every write; the card stays open across that.
    static bool s_customThemeExpanded = false;
    // Runs before toggled is connected, and setChecked(false) on a fresh button would emit nothing
    // anyway, so showExpanded has to be called by hand below. The flag is shared by each card
    // built here and lives only in memory: after a restart the card is closed.
    expand->setChecked(s_customThemeExpanded);
    showExpanded(s_customThemeExpanded);
    QObject::connect(expand, &QToolButton::toggled, expand, [showExpanded](bool expanded) {
        s_customThemeExpanded = expanded;
        showExpanded(expanded);
    });
    return card;
}

// One row: the label and a swatch that follows the store. A write from the colour dialog, the
// reset or the theme generator repaints the swatch through the change signal, so none of them
// needs to know this widget.
QWidget* AppearanceSettingEditors::_buildColorPickerTile(QWidget* context, const ColourSlot& slot)
{
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("colourSlot_") + slot.name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    auto* label = new QLabel(slot.label, row);
    layout->addWidget(label, 1);
    auto* swatch = new ColourSlotSwatch(row);
    swatch->setObjectName(QStringLiteral("colourSwatch"));
    swatch->setAccessibleName(slot.label);
    swatch->setToolTip(slot.label);
    layout->addWidget(swatch);
    // slot refers to the caller's loop item, which is gone by the time the lambdas run, so they
    // hold copies: the name here, the whole slot in the click handler.
    const QString name = slot.name;
    // Capturing the bare swatch is enough, since it is also the connection's owner and the lambda
    // goes with it.
    followAppearanceStore(swatch, [swatch, name] { swatch->setSlotColour(storedColourSlot(name)); });
    QPointer<QWidget> guarded(context);
    QObject::connect(swatch, &QAbstractButton::clicked, swatch, [guarded, slot] {
        if (!guarded) return;
        QCoro::Task<void> editing = editColourSlot(guarded, slot);
        Q_UNUSED(editing)
    });
    return row;
}

// Gives a colour only for an integer that fits 32 bits; a missing slot, another type or a number
// out of range reads as unset. Colours with high alpha exceed the signed 32-bit range (0xFF336699
// is 4281558681), hence the wider types in between.
std::optional<quint32> AppearanceSettingEditors::storedColourSlot(const QString& slot)
{
    const OvJson colours = storedColourMap();
    const auto it = colours.find(slot.toStdString());
    if (it == colours.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const std::uint64_t value = it->get<std::uint64_t>();
        // Without this check the cast would cut off the high bits: 4294967296 would become 0,
        // fully transparent black.
        if (value > 0xFFFFFFFFull) return std::nullopt;
        return static_cast<quint32>(value);
    }
    const std::int64_t value = it->get<std::int64_t>();
    // The cast would also wrap negative numbers: -1 would turn into 0xFFFFFFFF, opaque white.
    if (value < 0 || value > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<quint32>(value);
}

void AppearanceSettingEditors::storeColourSlot(const QString& slot, std::optional<quint32> argb)
{
    // Changes one slot by reading the whole map, editing it and writing it back, so the other
    // slots survive. Keep no copy of the map across a wait, or a later write would undo changes
    // made in between.
    OvJson colours = storedColourMap();
    if (argb)
        colours[slot.toStdString()] = *argb;
    else
        colours.erase(slot.toStdString());
    // An empty map is removed, so "no custom colours" has one form in the store whether the last
    // slot was cleared or the reset was used.
    if (colours.empty())
        SettingsService::instance().remove(kCustomColoursKey);
    else
        SettingsService::instance().setJsonValue(kCustomColoursKey, colours);
}

// The slot is taken by value because the coroutine outlives the click that started it. Context is
// used only up to the dialog call; storing the answer needs no widget, so it works even if the
// page has gone.
QCoro::Task<void> AppearanceSettingEditors::editColourSlot(QWidget* context, ColourSlot slot)
{
    if (!context) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    const std::optional<quint32> current = storedColourSlot(slot.name);
    // An unset slot opens on the theme's primary colour. That is only a starting point and is not
    // stored unless the user confirms.
    const QColor start = current ? QColor::fromRgba(*current) : KitStyle::color(context, KitRole::primary);
    auto* picker = new ColourPickerWidget(start);
    // Holds the latest colour outside the picker, so it can still be read after the dialog has
    // ended, whatever became of the picker. It begins at the start colour, so Confirm without a
    // change stores exactly that; for an unset slot this is the primary colour.
    auto picked = std::make_shared<QColor>(start);
    QObject::connect(picker, &ColourPickerWidget::colorChanged, picker,
                     [picked](const QColor& colour) { *picked = colour; });
    enum Choice { cancel, clear, confirm };
    OrvaneDialogOptions<int> options;
    options.content = picker;
    options.icon = SettingCard::symbolIcon(QStringLiteral("palette"));
    options.actions.append(OrvaneDialogAction<int>{l10n.convCancel(), int(cancel)});
    // Clear is offered only when there is a stored colour to remove.
    if (current) options.actions.append(OrvaneDialogAction<int>{l10n.convClear(), int(clear)});
    options.actions.append(OrvaneDialogAction<int>{l10n.convConfirm(), int(confirm), true});
    const QString title = slot.label;
    const std::optional<int> chosen = co_await showOrvaneInfoDialog<int>(context, QString(), title, options);
    // Closing the dialog without a button gives no value and counts as Cancel.
    if (!chosen || *chosen == cancel) co_return;
    // The map is read again now: other slots may have changed while the dialog was up.
    if (*chosen == clear)
        storeColourSlot(slot.name, std::nullopt);
    else
        storeColourSlot(slot.name, picked->rgba());
}

QCoro::Task<void> AppearanceSettingEditors::resetCustomColours(QWidget* context)
{
    if (!context) co_return;
    QPointer<QWidget> guarded(context);
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    OrvaneDialogOptions<bool> options;
    options.icon = SettingCard::symbolIcon(QStringLiteral("refresh"));
    options.actions = {OrvaneDialogAction<bool>{l10n.convCancel(), false},
                       OrvaneDialogAction<bool>{l10n.convConfirm(), true, true}};
    const QString message = l10n.appearanceResetColorsQuestion();
    const QString title = l10n.appearanceResetColors();
    const std::optional<bool> confirmed = co_await showOrvaneInfoDialog<bool>(context, message, title, options);
    // Only an explicit Confirm goes on; a dialog closed without an answer changes nothing.
    if (!confirmed || !*confirmed) co_return;
    // Drops all slots in one step. Only the colour map goes: the "themeColor" choice that
    // _generateThemeFromImage sets stays as it is.
    SettingsService::instance().remove(kCustomColoursKey);
    if (guarded)
        OrvaneSnackbarService::instance().showSuccess(AppLocalizations::forContext(guarded).appearanceResetColors());
}

// Ties each editor name to its builder. The lambdas capture nothing, so the registry can keep them
// after this call, and the texts are looked up when a card is built, from the context given then.
void registerAppearanceSettingEditors()
{
    SettingEditorRegistry& registry = SettingEditorRegistry::instance();
    registry.registerEditor(QStringLiteral("backgroundImage"), [](const SettingItem& item, QWidget* context) {
        return AppearanceSettingEditors::_buildBackgroundImageSetting(context, AppLocalizations::forContext(context),
                                                                      item);
    });
    registry.registerEditor(QStringLiteral("customTheme"), [](const SettingItem& item, QWidget* context) {
        return AppearanceSettingEditors::_buildCustomThemeSetting(context, AppLocalizations::forContext(context), item);
    });
    // The font builder is defined apart from the other two, but is registered here so that one
    // call covers all three editors.
    registry.registerEditor(QStringLiteral("fontFamily"), [](const SettingItem& item, QWidget* context) {
        return AppearanceSettingEditors::_buildFontDropdownSetting(context, AppLocalizations::forContext(context),
                                                                   item);
    });
}
