#pragma once

#include "models/chat_message.h"
#include "models/chat_room.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AppLocalizations;
class KitSwitch;
class PlainPageOverlay;
class QLabel;
class QToolButton;
class RoutePageCompleter;
class SettingNavTile;

// One conversation's own settings: pin, notification level, a private alias
// and description, the searches, the export of the stored history, and the
// way to the group's management or the peer's profile. It has no route: open()
// lays it over the conversation and completes with the message picked in the
// in-room search (none when the page is left otherwise).
class ChatRoomSettingsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ChatRoomSettingsScreen(ChatRoom room, QWidget* parent = nullptr);
    ~ChatRoomSettingsScreen() override;

    // Lays the page over context (the conversation's page) at its size and
    // waits for it to close.
    static QCoro::Task<std::optional<ChatMessage>> open(QWidget* context, ChatRoom room);

    // The group id of "G<digits>", else none.
    static std::optional<qint64> groupIdOf(const QString& roomId);
    // The peer uid of "U<digits>", else none.
    static std::optional<qint64> targetUidOf(const QString& roomId);
    // The shown name of a level; any unknown level reads as "All Messages".
    static QString levelName(int level, const AppLocalizations& l10n);

    const ChatRoom& room() const { return m_room; }
    bool isPinned() const { return m_isPinned; }
    int notifyLevel() const { return m_notifyLevel; }
    const QString& chatName() const { return m_chatName; }
    const QString& chatDescription() const { return m_chatDescription; }
    bool isClosed() const { return m_closed; }

    // Optimistic changes: the new value shows at once and the old one comes
    // back when the server refuses.
    QCoro::Task<> setPinned(bool pinned);
    QCoro::Task<> setNotifyLevel(int level);
    // Stores the trimmed alias and description; true when accepted.
    QCoro::Task<bool> saveChatInfo(QString alias, QString description);
    // Exports the stored history in the format the sheet offers; format, when
    // given, skips the sheet ("json" or "csv").
    QCoro::Task<> exportChat(std::optional<QString> format = std::nullopt);

    void showNotifyLevelSheet();
    void showEditSheet();
    void openInRoomSearch();
    void openGlobalSearch();
    void openGroupManagement();
    void openProfile();
    // Closes the page with message as its result.
    void closeWith(std::optional<ChatMessage> message);

    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }
    KitSwitch* pinSwitch() const { return m_pinSwitch; }
    QToolButton* closeButton() const { return m_close; }
    QToolButton* profileButton() const { return m_profile; }
    QToolButton* editButton() const { return m_edit; }
    SettingNavTile* groupTile() const { return m_groupTile; }
    SettingNavTile* levelTile() const { return m_levelTile; }
    SettingNavTile* searchTile() const { return m_searchTile; }
    SettingNavTile* searchAllTile() const { return m_searchAllTile; }
    SettingNavTile* exportTile() const { return m_exportTile; }

Q_SIGNALS:
    // A preference change or an export settled (tests wait for it).
    void actionSettled();

private:
    QCoro::Task<> pickNotifyLevel();
    QCoro::Task<> runInRoomSearch();
    void render();
    // A group's introduction stands in for an empty description of the user's own.
    QCoro::Task<> loadGroupIntroduction(qint64 gid);

    ChatRoom m_room;
    bool m_isPinned = false;
    int m_notifyLevel = 0;
    QString m_chatName;
    QString m_chatDescription;
    QString m_groupIntroduction;
    bool m_closed = false;

    PlainPageOverlay* m_overlay = nullptr;
    std::shared_ptr<RoutePageCompleter> m_completer;
    std::shared_ptr<std::optional<ChatMessage>> m_chosen;

    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QToolButton* m_close = nullptr;
    QToolButton* m_profile = nullptr;
    QToolButton* m_edit = nullptr;
    KitSwitch* m_pinSwitch = nullptr;
    SettingNavTile* m_groupTile = nullptr;
    SettingNavTile* m_levelTile = nullptr;
    SettingNavTile* m_searchTile = nullptr;
    SettingNavTile* m_searchAllTile = nullptr;
    SettingNavTile* m_exportTile = nullptr;
};
