#pragma once

// For tests of links: a system launcher that records what reached the
// operating system, and the alert dialog a link shows. Header only.

#include "features/messages/link_launcher.h"
#include "ui/orvane_alert_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStringList>
#include <QUrl>

namespace linktest {

class RecordingLauncher final : public LinkLauncher
{
public:
    QStringList external; // web links, for the system browser
    QStringList handed;   // other schemes, for their system handler
    bool openExternal(const QUrl& uri) override
    {
        external.append(uri.toString());
        return true;
    }
    bool openDefault(const QUrl& uri) override
    {
        handed.append(uri.toString());
        return true;
    }
};

// The alert dialog on screen, if any.
inline OrvaneAlertDialog* shownAlert()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<OrvaneAlertDialog*>(widget);
        if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// The dialog's action button with the given label, if any.
inline QAbstractButton* buttonOf(OrvaneAlertDialog* dialog, const QString& label)
{
    for (QAbstractButton* button : dialog->actionButtons()) {
        if (button->text() == label) return button;
    }
    return nullptr;
}

} // namespace linktest
