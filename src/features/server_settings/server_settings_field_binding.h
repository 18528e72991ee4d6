#pragma once

#include "features/server_settings/server_settings_fields.h"

#include <functional>

class QWidget;
class ServerSettingsEditor;

// The input of one server setting, bound to the editor: what the user enters
// goes to the editor, and sync draws the editor's value (and whether a save
// locks the input) into it again.
struct ServerSettingBinding {
    QWidget* widget = nullptr;
    std::function<void()> sync;
};

// Builds field's input under parent, in themed's language and colours. An edit
// the editor refuses (while a save runs) calls resync, which redraws every input.
ServerSettingBinding bindServerSetting(const ServerSettingField& field, ServerSettingsEditor& edited,
                                       const QWidget* themed, QWidget* parent, std::function<void()> resync);
