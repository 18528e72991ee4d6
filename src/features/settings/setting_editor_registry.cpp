/*
 * Keeps one program-wide table from entry key to editor factory; registering a key again replaces
 * its factory, and an empty factory counts as none in create.
 */
#include "features/settings/setting_editor_registry.h"

SettingEditorRegistry& SettingEditorRegistry::instance()
{
    static SettingEditorRegistry registry;
    return registry;
}

void SettingEditorRegistry::registerEditor(const QString& key, Factory factory)
{
    m_factories.insert(key, std::move(factory));
}

QWidget* SettingEditorRegistry::create(const SettingItem& item, QWidget* context) const
{
    const auto it = m_factories.constFind(item.key);
    if (it == m_factories.constEnd() || !*it) return nullptr;
    return (*it)(item, context);
}
