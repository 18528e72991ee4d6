#pragma once

#include "models/setting_records.h"

#include <QHash>
#include <QString>

#include <functional>

class QWidget;

// The editors of the entries that bring their own (app lock, connection,
// appearance extras, limits, local storage, ...): each area registers a
// factory for its keys. An entry without one shows its title and description
// and no control.
class SettingEditorRegistry
{
public:
    // context: a widget of the settings screen (for routers, windows, locale).
    using Factory = std::function<QWidget*(const SettingItem& item, QWidget* context)>;

    static SettingEditorRegistry& instance();

    void registerEditor(const QString& key, Factory factory);
    bool hasEditor(const QString& key) const { return m_factories.contains(key); }
    // Null when no factory is registered for the key.
    QWidget* create(const SettingItem& item, QWidget* context) const;
    // Test-only: forget a registration.
    void unregisterEditor(const QString& key) { m_factories.remove(key); }

private:
    SettingEditorRegistry() = default;
    QHash<QString, Factory> m_factories;
};
