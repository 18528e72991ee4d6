/*
 * Loads and saves the list of login servers and the selected position through the settings
 * service. Loading tries the current list first, then the legacy addresses, then the built-in
 * server, and stops at the first source that has entries. Saving writes the list and the selection
 * as two separate settings, so loading has to cope with a selection that doesn't fit the list.
 */
#include "features/login/saved_server_store.h"

#include "api/ov_api_client.h"
#include "models/settings_service.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSavedServerStore, "SavedServerStore")

namespace {
const QString kServersKey = QStringLiteral("serversV2");
const QString kSelectedKey = QStringLiteral("selectedServerIndex");
const QString kLegacyKey = QStringLiteral("servers");
} // namespace

QList<ServerInfo> SavedServerStore::defaultServers()
{
    ServerInfo entry;
    entry.displayName = OvApiTransport::kOfficialHost;
    entry.address = OvApiTransport::kOfficialHost;
    entry.apiPort = QStringLiteral("7001");
    entry.tcpPort = QString::number(OvApiTransport::kDefaultTcpPort);
    entry.useHttps = false;
    entry.tryWss = false;
    entry.autoDetectTcpPort = true;
    return {entry};
}

SavedServerStore::Loaded SavedServerStore::load()
{
    auto& settings = SettingsService::instance();
    settings.init();
    Loaded loaded;

    const std::optional<QStringList> stored = settings.getStringList(kServersKey);
    if (stored && !stored->isEmpty()) {
        // Brings a stored selection into the stored list's range: with 3 entries, 7 becomes 2 and
        // -1 becomes 0.
        const qint64 rawSelected =
            std::clamp<qint64>(settings.getValue<qint64>(kSelectedKey, 0), 0, stored->size() - 1);
        int selected = 0;
        for (int i = 0; i < stored->size(); ++i) {
            // Each entry is decoded in its own try block, so one unreadable entry doesn't cost the
            // others.
            try {
                const std::optional<OvJson> json = parseJson(stored->at(i));
                if (!json) throw ServerInfoTypeError("not JSON");
                loaded.servers.append(ServerInfo::fromJson(*json));
            } catch (const std::exception& e) {
                qCWarning(lcSavedServerStore).noquote()
                    << QStringLiteral("Skipping saved server entry %1: %2").arg(i).arg(QString::fromUtf8(e.what()));
                continue;
            }
            // Counts the readable entries before the selected one, which is its position once bad
            // entries are gone. With A, a bad entry and C stored and 2 selected, only A counts, so
            // C is selected at 1.
            if (i < rawSelected) ++selected;
        }
        if (!loaded.servers.isEmpty()) {
            // The clamp matters when the selected entry was unreadable and last: A and a bad entry
            // with 1 selected count to 1, which becomes 0.
            loaded.selectedIndex = std::clamp(selected, 0, static_cast<int>(loaded.servers.size()) - 1);
            return loaded;
        }
        qCWarning(lcSavedServerStore) << "No saved server entry could be read; using the built-in server";
        // Nothing is written here, so the unreadable texts stay in the settings until the next
        // save.
        loaded.servers = defaultServers();
        return loaded;
    }

    const std::optional<QStringList> legacy = settings.getStringList(kLegacyKey);
    if (legacy && !legacy->isEmpty()) {
        for (const QString& address : *legacy)
            loaded.servers.append(ServerInfo::fromLegacyAddress(address));
        loaded.selectedIndex = 0;
        loaded.migrated = true;
        // Writing at once lets the next load find the new list and skip the migration. The legacy
        // list itself is left as it was.
        save(loaded.servers, 0);
        return loaded;
    }

    loaded.servers = defaultServers();
    return loaded;
}

void SavedServerStore::save(const QList<ServerInfo>& servers, int selectedIndex)
{
    auto& settings = SettingsService::instance();
    QStringList texts;
    texts.reserve(servers.size());
    for (const ServerInfo& entry : servers)
        texts.append(dumpJson(entry.toJson()));
    if (!settings.setStringList(kServersKey, texts))
        qCWarning(lcSavedServerStore) << "Could not write the saved server list";
    if (!settings.setValue(kSelectedKey, static_cast<qint64>(selectedIndex)))
        qCWarning(lcSavedServerStore) << "Could not write the selected server";
}
