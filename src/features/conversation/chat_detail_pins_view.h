#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class ChatDetailBanners;
class ChatDetailController;
class MessageListView;
class PinnedMessagesBar;
class SheetScaffold;
class QWidget;

// The pinned messages as the conversation shows them: the bar in the banner
// stack with the pin nearest the scroll position, the list's pin marks, and
// the sheet of all pins.
class ChatDetailPinsView : public QObject
{
    Q_OBJECT
public:
    ChatDetailPinsView(ChatDetailController& room, MessageListView* list, ChatDetailBanners* banners, QWidget* view);

    PinnedMessagesBar* pinnedBar() const { return m_pinnedBar; }
    // The sheet of all pins while it is open.
    SheetScaffold* pinnedSheet() const;
    // Shows the pin nearest the scroll position (PinnedPageRule).
    void updatePinnedPageFromScroll();
    void showPinnedMessagesSheet();
    void refreshPinnedBar();
    // The list's pin marks and whether the user may manage them.
    void refreshPinnedMarks();

Q_SIGNALS:
    // A pin was tapped (in the bar or the sheet): the conversation scrolls to its message.
    void pinTapped(qint64 mid);

private:
    ChatDetailController& m_room;
    MessageListView* m_list = nullptr;
    ChatDetailBanners* m_banners = nullptr;
    QWidget* m_view = nullptr;
    PinnedMessagesBar* m_pinnedBar = nullptr;
    QPointer<SheetScaffold> m_pinnedSheet;
    QHash<qint64, int> m_pinIndexByMid; // mid to row, for the scroll rule
    bool m_pinIndexStale = true;
};
