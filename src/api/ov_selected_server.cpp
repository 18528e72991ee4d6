/*
 * Picks the server entry behind the stored index, dropping list entries that fail to decode.
 */
#include "api/ov_selected_server.h"

#include "base/ov_json.h"
#include "models/settings_service.h"

#include <QLoggingCategory>

#include <algorithm>

// Logged with the API client's messages.
Q_LOGGING_CATEGORY(lcSelectedServer, "OvApiClient")

std::optional<ServerInfo> OvSelectedServer::load()
{
    const auto& settings = SettingsService::instance();
    const auto list = settings.getStringList(QStringLiteral("serversV2"));
    if (!list || list->isEmpty()) return std::nullopt;
    // A stale index is pulled into range: with three entries, 7 becomes 2 and -1 becomes 0.
    const qint64 rawIndex =
        std::clamp<qint64>(settings.getValue<qint64>(QStringLiteral("selectedServerIndex"), 0), 0, list->size() - 1);
    QList<ServerInfo> entries;
    qsizetype selected = 0;
    for (qsizetype i = 0; i < list->size(); ++i) {
        try {
            const auto json = parseJson(list->at(i));
            if (!json) throw ServerInfoTypeError("not JSON");
            entries.append(ServerInfo::fromJson(*json));
        } catch (const std::exception& e) {
            qCWarning(lcSelectedServer).noquote()
                << QStringLiteral("Skipping saved server entry %1: %2").arg(i).arg(QString::fromUtf8(e.what()));
            continue;
        }
        // For A, broken, C and index 2, only A counts: selected is 1, which is C in the shortened
        // list.
        if (i < rawIndex) ++selected;
    }
    if (entries.isEmpty()) return std::nullopt;
    // For A, broken and index 1, selected is 1 but one entry is left, so A is used.
    return entries.at(std::min(selected, entries.size() - 1));
}
