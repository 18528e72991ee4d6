#pragma once

#include <QWidget>

#include <functional>

class QStackedWidget;
class QTabBar;

// The panel below the input row: the tabs "Files", "Emoji" (only while the
// server's sticker feature is on) and "Special". It opens on its first tab.
class AttachmentPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 300;

    struct Actions {
        std::function<void()> pickFile;       // the attachment sheet
        std::function<void()> pickFromServer; // the server file sheet
        std::function<void()> recordVoice;    // voice mode (hidden when absent)
    };

    explicit AttachmentPanel(Actions actions, QWidget* parent = nullptr);
    ~AttachmentPanel() override;

    QTabBar* tabBar() const { return m_tabs; }
    // The tab labels in order.
    QStringList tabTitles() const;
    // Back to the first tab ("Files").
    void reset();

private:
    void rebuildTabs();
    QWidget* buildFilesTab();
    QWidget* buildEmojiTab();
    QWidget* buildSpecialTab();

    Actions m_actions;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_files = nullptr;
    QWidget* m_emoji = nullptr;
    QWidget* m_special = nullptr;
    QMetaObject::Connection m_flagsConnection;
};
