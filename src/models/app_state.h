#pragma once

#include <QColor>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <optional>

// The appearance settings as the root view needs them. Holds no value of its
// own: every getter reads SettingsService when called. Emits changed() after
// every change of the settings store, appearance-related or not.
class AppState : public QObject
{
    Q_OBJECT
public:
    enum class ThemeMode { system, light, dark };

    static AppState& instance();

    // "theme": light for "light", dark for "dark", system for anything else.
    ThemeMode themeMode() const;
    // "fontFamily": nullopt (platform font) for "System Default"; for "__custom__"
    // "customFontName" when not empty, else nullopt; otherwise the setting.
    std::optional<QString> fontFamily() const;
    // "backgroundImagePath": empty means none.
    QString backgroundImagePath() const;
    double cardOpacity() const;
    // JSON "customColors": colour name to 32-bit ARGB. nullopt when absent or not
    // an object; entries that are not integers in 0..0xFFFFFFFF are left out.
    std::optional<QMap<QString, quint32>> customColors() const;
    // The "seedColor" entry of customColors.
    std::optional<quint32> customSeedColor() const;
    // The seed colour named by "themeColor" (see the .cpp for the palette).
    QColor themeColor() const;
    // The raw "themeColor" text.
    QString themeColorKey() const;
    bool animationsEnabled() const;
    // nullopt for "system" (follow the platform); otherwise the language code.
    std::optional<QString> locale() const;

    // Stops passing on changes of the settings store.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    AppState();
    QMetaObject::Connection m_subscription;
};
