#pragma once

#include <QWidget>

#include <functional>

class QStackedWidget;
class QTabBar;
class StickerPickerEnhanced;

// The panel below the input row: the tabs "Files", "Emoji" (only while the
// server's sticker feature is on) and "Special". It opens on its first tab.
class AttachmentPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 300;

    struct Actions {
        std::function<void()> pickFile;                 // the attachment sheet
        std::function<void()> pickFromServer;           // the server file sheet
        std::function<void()> recordVoice;              // voice mode (hidden when absent)
        std::function<void(const QString&)> insertText; // a picked sticker's code, at the caret
    };

    explicit AttachmentPanel(Actions actions, QWidget* parent = nullptr);
    ~AttachmentPanel() override;

    QTabBar* tabBar() const { return m_tabs; }
    // The tab labels in order.
    QStringList tabTitles() const;
    // Back to the first tab ("Files").
    void reset();
    // The sticker picker of the Emoji tab while that tab is shown, else null.
    StickerPickerEnhanced* stickerPicker() const { return m_picker; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildTabs();
    QWidget* buildFilesTab();
    QWidget* buildEmojiTab();
    QWidget* buildSpecialTab();
    void syncStickerPicker();

    Actions m_actions;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_files = nullptr;
    QWidget* m_emoji = nullptr;
    QWidget* m_special = nullptr;
    StickerPickerEnhanced* m_picker = nullptr;
    QMetaObject::Connection m_flagsConnection;
};
