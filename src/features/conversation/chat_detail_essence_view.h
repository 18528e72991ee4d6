#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

class ChatDetailBanners;
class ChatDetailController;
class ChatDetailHeader;
class ChatDetailNotice;
class EssenceBar;
class MessageListView;
class QWidget;

// A group's essence messages and entry hint as the conversation shows them:
// the essence bar and the group's entry hint in the banner stack, the
// header's essence action and the list's essence marks.
class ChatDetailEssenceView : public QObject
{
    Q_OBJECT
public:
    struct Parts {
        QWidget* view = nullptr;
        ChatDetailHeader* header = nullptr;
        ChatDetailBanners* banners = nullptr;
        MessageListView* list = nullptr;
    };
    ChatDetailEssenceView(ChatDetailController& room, const Parts& parts);

    EssenceBar* essenceBar() const { return m_essenceBar; }
    // The entry hint's notice; its close button dismisses the hint.
    ChatDetailNotice* enterHintNotice() const { return m_enterHintNotice; }
    // Opens the group's essence page and reloads the essence list when it closes.
    QCoro::Task<> openEssenceScreen();
    // The essence bar, the header's essence action and the list's essence marks.
    void refreshEssenceViews();
    void refreshEnterHint();

private:
    ChatDetailController& m_room;
    Parts m_parts;
    EssenceBar* m_essenceBar = nullptr;
    ChatDetailNotice* m_enterHintNotice = nullptr;
};
