#pragma once

// Driving the group management page over the real window: opening it, answering
// its dialogs and the picture picker. Header only.

#include "features/people/group_management_screen.h"
#include "ui/kit_button.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/text_entry_dialog.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace grouppage {

// Opens the page for gid over the window and waits for its first load.
inline GroupManagementScreen* open(QWidget& window, qint64 gid, const QString& name)
{
    GroupManagementScreen::open(&window, gid, name);
    GroupManagementScreen* page = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            page = nullptr;
            for (GroupManagementScreen* candidate : window.findChildren<GroupManagementScreen*>()) {
                if (candidate->groupId() == gid && candidate->isVisible()) page = candidate;
            }
            return page && !page->controller().isLoading();
        },
        10000);
    return shown ? page : nullptr;
}

inline OrvaneAlertDialog* visibleAlert(QWidget& window)
{
    for (OrvaneAlertDialog* dialog : window.findChildren<OrvaneAlertDialog*>()) {
        if (dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Waits for an alert and presses its button labelled label; false when there is none.
inline bool answerAlert(QWidget& window, const QString& label)
{
    if (!QTest::qWaitFor([&] { return visibleAlert(window) != nullptr; }, 5000)) return false;
    for (QAbstractButton* button : visibleAlert(window)->actionButtons()) {
        if (button->text() == label) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

inline TextEntryDialog* visibleTextEntry(QWidget& window)
{
    for (TextEntryDialog* dialog : window.findChildren<TextEntryDialog*>()) {
        if (dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Waits for a text prompt, types text and confirms it (or cancels it when text is none).
inline TextEntryDialog* answerTextEntry(QWidget& window, const std::optional<QString>& text)
{
    if (!QTest::qWaitFor([&] { return visibleTextEntry(window) != nullptr; }, 5000)) return nullptr;
    TextEntryDialog* dialog = visibleTextEntry(window);
    if (!text) {
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        return dialog;
    }
    if (dialog->lineEdit())
        dialog->lineEdit()->setText(*text);
    else
        dialog->textEdit()->setPlainText(*text);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    return dialog;
}

} // namespace grouppage
