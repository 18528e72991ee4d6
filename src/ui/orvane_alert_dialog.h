#pragma once

#include <QFrame>
#include <QIcon>
#include <QList>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class KitIcon;

enum class OrvaneAlertTone { info, error };

// One button of an alert dialog before it is built.
struct OrvaneDialogButton {
    QString label;
    bool isPrimary = false;
    bool isDestructive = false;
};

// The body of an alert dialog: an icon in the tone's colour, an optional title,
// the content or the message in a scrollable column, and the row of buttons.
// At most 480 px wide.
class OrvaneAlertDialog : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kIconSize = 48;
    // The measures and the card of the kit's dialogs, also for dialogs with a body of their own.
    static constexpr int kPadding = 24;
    static constexpr int kRadius = 28;
    static constexpr int kMaxWidth = 480;
    static void paintCard(QWidget* widget);

    // icon: null for the tone's default symbol. content, when given, replaces the message.
    OrvaneAlertDialog(OrvaneAlertTone tone, const QIcon& icon, const QString& title, QWidget* content,
                      const QString& message, bool selectableMessage, QWidget* parent = nullptr);

    // Builds one button per entry; a press emits actionTriggered with its index.
    void setButtons(const QList<OrvaneDialogButton>& buttons);
    // Places ready-made buttons unchanged.
    void setActionWidgets(const QList<QAbstractButton*>& buttons);

    OrvaneAlertTone tone() const { return m_tone; }
    QList<QAbstractButton*> actionButtons() const { return m_buttons; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    QWidget* content() const { return m_content; }
    KitIcon* icon() const { return m_icon; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void actionTriggered(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clearButtons();

    OrvaneAlertTone m_tone;
    KitIcon* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_column = nullptr;
    QHBoxLayout* m_actions = nullptr;
    QList<QAbstractButton*> m_buttons;
};
