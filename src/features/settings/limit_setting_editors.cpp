/*
 * Builds the cards through which numeric limits are read from and written to the settings store.
 * Each builder hands a refresh function to followLimitStore, which runs it at once and again on
 * every change of the store; user input goes the other way, through writeLimit. The store is the
 * shared state, and refreshes block the controls' signals so that a redraw is not taken for input.
 * Sliders work in step positions, which the position functions convert to and from real values.
 */
#include "features/settings/limit_setting_editors.h"

#include "base/app_localizations.h"
#include "features/settings/fixed_setting_header.h"
#include "features/settings/preview_limit_dialog.h"
#include "features/settings/setting_card.h"
#include "models/settings_service.h"

#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QSlider>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

Q_LOGGING_CATEGORY(lcLimitSettings, "LimitSettingEditors")

namespace {

const QString kPreviewKey = QStringLiteral("automaticPreviewMaxMiB");
const QString kRoomsKey = QStringLiteral("maxCachedRooms");
constexpr qint64 kPreviewDefaultMiB = 10;
constexpr qint64 kRoomsDefault = 50;

// Calls refresh now and after every write of the store, while owner lives.
void followLimitStore(QObject* owner, const std::function<void()>& refresh)
{
    refresh();
    QObject::connect(&SettingsService::instance(), &SettingsService::changed, owner, refresh);
}

QSlider* stepSlider(int divisions, const QString& name, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(0, divisions);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    return slider;
}

// The drag label: the value text next to the pointer while the slider moves.
void showDragLabel(QSlider* slider, const QString& text)
{
    slider->setToolTip(text);
    if (slider->isSliderDown()) QToolTip::showText(QCursor::pos(), text, slider);
}

// A stored number, whole or not; fallback when the key holds anything else.
double storedLimitNumber(const QString& key, double fallback)
{
    const SettingsService& settings = SettingsService::instance();
    // Asks for a double first, with NaN meaning no answer, then for a whole number, with the
    // smallest qint64 meaning none.
    const double real = settings.getValue<double>(key, std::nan(""));
    if (!std::isnan(real)) return real;
    constexpr qint64 kAbsent = std::numeric_limits<qint64>::min();
    const qint64 whole = settings.getValue<qint64>(key, kAbsent);
    return whole == kAbsent ? fallback : double(whole);
}

void writeLimit(const QString& key, qint64 value)
{
    if (!SettingsService::instance().setValue(key, value))
        qCWarning(lcLimitSettings) << "LimitSettingEditors: write failed for" << key;
}

} // namespace

const QList<qint64>& LimitSettingEditors::previewChoices()
{
    static const QList<qint64> choices = {0, 1, 10, 50, 100};
    return choices;
}

QString LimitSettingEditors::previewLimitText(const AppLocalizations& l10n, qint64 mebibytes)
{
    if (mebibytes == 0) return l10n.limitPreviewOff();
    return l10n.limitMiBValue(QString::number(mebibytes));
}

int LimitSettingEditors::shownThreshold(double stored)
{
    // NaN has to be caught here because std::clamp would pass it on to lround; both infinities end
    // at 400 as well. Examples: 733.6 shows as 734, 1500 as 1200.
    if (!std::isfinite(stored)) return kThresholdMin;
    return static_cast<int>(std::lround(std::clamp(stored, double(kThresholdMin), double(kThresholdMax))));
}

int LimitSettingEditors::thresholdPosition(int threshold)
{
    // Rounds to the nearest step: 734 gives 334 / 50 = 6.68, so position 7, which thresholdAt
    // reads back as 750. The round trip is exact only for multiples of 50 within the range.
    const int clamped = std::clamp(threshold, kThresholdMin, kThresholdMax);
    return static_cast<int>(std::lround(double(clamped - kThresholdMin) / kThresholdStep));
}

int LimitSettingEditors::thresholdAt(int position)
{
    return kThresholdMin + std::clamp(position, 0, thresholdDivisions()) * kThresholdStep;
}

int LimitSettingEditors::roomsPosition(qint64 stored)
{
    // Clamped as qint64 before any narrowing, so a huge stored number ends at position 19. For 54
    // the result is 44 / 10 = 4.4, position 4, which roomsAt reads as 50.
    const qint64 clamped = std::clamp<qint64>(stored, kRoomsMin, kRoomsMax);
    return static_cast<int>(std::lround(double(clamped - kRoomsMin) / kRoomsStep));
}

int LimitSettingEditors::roomsAt(int position)
{
    return kRoomsMin + std::clamp(position, 0, roomsDivisions()) * kRoomsStep;
}

// Offers fixed sizes plus an item for a size of the user's own. The card is returned without a
// parent, and the lambdas keep only a pointer to l10n, which must outlive the card.
QWidget* LimitSettingEditors::_buildAutomaticPreviewSetting(QWidget* context, const AppLocalizations& l10n,
                                                            const SettingItem& item)
{
    Q_UNUSED(context)
    auto* card = new SettingCard();
    addFixedSettingHeader(card->header(), card, item.icon, l10n.limitPreviewTitle(), l10n.limitPreviewDesc());
    auto* combo = new QComboBox(card);
    combo->setObjectName(QStringLiteral("previewLimitDropdown"));
    combo->setFixedWidth(kPreviewDropdownWidth);
    for (const qint64 choice : previewChoices())
        combo->addItem(previewLimitText(l10n, choice), choice);
    // The invalid QVariant marks this item: the activated handler takes an item without data as
    // the request for the dialog.
    combo->addItem(l10n.limitPreviewCustom(), QVariant());
    card->header()->addWidget(combo, 0, Qt::AlignVCenter);

    const QString key = item.key.isEmpty() ? kPreviewKey : item.key;
    const AppLocalizations* texts = &l10n;
    QPointer<QComboBox> guarded(combo);
    // Shared because three places need the same redraw: the store's change signal, the activated
    // handler and the coroutine that waits for the dialog.
    auto refresh = std::make_shared<std::function<void()>>([guarded, key, texts] {
        if (!guarded) return;
        const qint64 stored = SettingsService::instance().getValue<qint64>(key, kPreviewDefaultMiB);
        const QSignalBlocker blocker(guarded);
        const int index = previewChoices().contains(stored) ? guarded->findData(stored) : -1;
        guarded->setCurrentIndex(index);
        // With no item selected the closed dropdown shows the stored size.
        guarded->setPlaceholderText(index < 0 ? previewLimitText(*texts, stored) : QString());
    });
    followLimitStore(combo, *refresh);
    // activated fires only for a choice by the user, so the setCurrentIndex in refresh does not
    // come back here.
    QObject::connect(combo, &QComboBox::activated, combo, [guarded, key, refresh](int index) {
        if (!guarded || index < 0) return;
        const QVariant data = guarded->itemData(index);
        if (data.isValid()) {
            // The redraw after the write reads the store again, so after a refused write the
            // dropdown falls back to the stored value.
            writeLimit(key, data.toLongLong());
            (*refresh)();
            return;
        }
        // "Custom": the dialog decides; until it does the dropdown shows the stored value again.
        (*refresh)();
        const qint64 stored = SettingsService::instance().getValue<qint64>(key, kPreviewDefaultMiB);
        // Everything the coroutine needs comes in as by-value parameters, which live in its frame.
        // Captures would belong to the lambda object, which is gone while the dialog is still
        // open.
        auto ask = [](QPointer<QComboBox> owner, QString target, qint64 current,
                      std::shared_ptr<std::function<void()>> redraw) -> QCoro::Task<void> {
            const std::optional<qint64> chosen = co_await PreviewLimitDialog::ask(owner, current);
            if (!chosen || !owner) co_return;
            writeLimit(target, *chosen);
            (*redraw)();
        };
        // Dropping the task does not stop it; QCoro lets the coroutine run on to its end.
        QCoro::Task<void> asking = ask(guarded, key, stored, refresh);
        Q_UNUSED(asking)
    });
    return card;
}

QWidget* LimitSettingEditors::_buildThresholdSetting(QWidget* context, const AppLocalizations& l10n,
                                                     const SettingItem& item)
{
    Q_UNUSED(context)
    auto* card = new SettingCard();
    auto* value = new QLabel(card);
    value->setObjectName(QStringLiteral("thresholdValue"));
    card->setHeader(item, l10n, value);
    QSlider* slider = stepSlider(thresholdDivisions(), QStringLiteral("thresholdSlider_") + item.key, card);
    card->body()->addWidget(slider);

    const QString key = item.key;
    const double fallback = item.defaultValue.toDouble();
    const AppLocalizations* texts = &l10n;
    QPointer<QSlider> guarded(slider);
    QPointer<QLabel> guardedValue(value);
    followLimitStore(slider, [guarded, guardedValue, key, fallback, texts] {
        if (!guarded || !guardedValue) return;
        const int shown = shownThreshold(storedLimitNumber(key, fallback));
        const QString text = texts->limitPxValue(QString::number(shown));
        guardedValue->setText(text);
        // Without the blocker setValue would emit valueChanged, and the handler below would write
        // the snapped value over the stored one, 750 over 734.
        const QSignalBlocker blocker(guarded);
        guarded->setValue(thresholdPosition(shown));
        guarded->setToolTip(text);
        // The slider is usable only in layout mode "auto". Because refresh follows every store
        // change, switching the mode elsewhere updates this too.
        const QString mode = SettingsService::instance().getValue(QStringLiteral("layoutMode"), QStringLiteral("auto"));
        guarded->setEnabled(mode == QLatin1String("auto"));
    });
    QObject::connect(slider, &QSlider::valueChanged, slider, [guarded, key, texts](int position) {
        // Runs for each step of a drag, so the store is written while the slider moves, not on
        // release. The value label is left to the refresh behind the store's change signal.
        const int threshold = thresholdAt(position);
        writeLimit(key, threshold);
        if (guarded) showDragLabel(guarded, texts->limitPxValue(QString::number(threshold)));
    });
    return card;
}

QWidget* LimitSettingEditors::_buildMaxCachedRoomsSetting(QWidget* context, const AppLocalizations& l10n)
{
    Q_UNUSED(context)
    auto* card = new SettingCard();
    addFixedSettingHeader(card->header(), card, QStringLiteral("memory"), l10n.limitRoomsTitle(),
                          l10n.limitRoomsDesc());
    auto* value = new QLabel(card);
    value->setObjectName(QStringLiteral("roomsValue"));
    card->header()->addWidget(value, 0, Qt::AlignVCenter);
    QSlider* slider = stepSlider(roomsDivisions(), QStringLiteral("roomsSlider"), card);
    card->body()->addWidget(slider);

    const AppLocalizations* texts = &l10n;
    QPointer<QSlider> guarded(slider);
    QPointer<QLabel> guardedValue(value);
    followLimitStore(slider, [guarded, guardedValue, texts] {
        if (!guarded || !guardedValue) return;
        // The text shows the stored number as it is; only the slider is held to its range.
        const qint64 stored = SettingsService::instance().getValue<qint64>(kRoomsKey, kRoomsDefault);
        guardedValue->setText(texts->limitRoomsValue(QString::number(stored)));
        // Blocked for the same reason as the threshold slider: a stored 54 sits at position 4, and
        // an unblocked setValue would store 50.
        const QSignalBlocker blocker(guarded);
        guarded->setValue(roomsPosition(stored));
        guarded->setToolTip(QString::number(stored));
    });
    QObject::connect(slider, &QSlider::valueChanged, slider, [guarded](int position) {
        const int rooms = roomsAt(position);
        writeLimit(kRoomsKey, rooms);
        if (guarded) showDragLabel(guarded, QString::number(rooms));
    });
    return card;
}
