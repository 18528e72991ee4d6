#pragma once

// The settings screen alone in a shown window of its own, for tests of its
// editors. Header only.

#include "features/settings/settings_screen.h"
#include "models/setting_records.h"

#include <QCoreApplication>
#include <QSize>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>

namespace settingstest {

// Puts a new settings screen into window (replacing what it held), shows it at
// size and, when given, turns to category. Null when the window never showed.
inline SettingsScreen* openSettingsScreen(std::unique_ptr<QWidget>& window, QSize size,
                                          std::optional<SettingCategory> category = std::nullopt)
{
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new SettingsScreen(window.get());
    layout->addWidget(screen);
    window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    if (category) screen->selectCategory(*category);
    QCoreApplication::processEvents();
    return screen;
}

// The card of the entry with this key under root, or null.
inline QWidget* settingRow(const QWidget* root, const QString& key)
{
    return root ? root->findChild<QWidget*>(QStringLiteral("setting_") + key) : nullptr;
}

} // namespace settingstest
