/*
 * A zero-size widget that resets the shared keyboard inset to zero when created, whenever the
 * settings change and when destroyed.
 */
#include "shell/app_virtual_keyboard.h"

#include "models/settings_service.h"
#include "ui/keyboard_inset.h"

AppVirtualKeyboard::AppVirtualKeyboard(QWidget* parent) : QWidget(parent)
{
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&SettingsService::instance(), &SettingsService::changed, this, &AppVirtualKeyboard::rebuild);
    // The connection covers later changes only, so the first reset happens here.
    rebuild();
}

AppVirtualKeyboard::~AppVirtualKeyboard()
{
    KeyboardInset::instance().setValue(0.0);
}

void AppVirtualKeyboard::rebuild()
{
    if (KeyboardInset::instance().value() != 0.0) KeyboardInset::instance().setValue(0.0);
}
