#pragma once

#include "ui/plain_overlay_page.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class SettingNavTile;

// The diagnostic tools on one page: logs, notification test, markdown test, request console, dialog previews, clearing
// the local messages and a forced update run. A page without a route, pushed over the current one and closed by its
// back control.
class DebugOptionsScreen : public PlainOverlayPage
{
    Q_OBJECT
public:
    // Pushes the page over the page that holds host; null when host has no page frame.
    static DebugOptionsScreen* open(QWidget* host);

    // The eight entries, top to bottom.
    QList<SettingNavTile*> entries() const { return m_entries; }

    // Asks first; on "Clear" empties the local message database and the message cache, then confirms. A failure
    // of the store is shown, and "cleared" only follows a clear that happened.
    QCoro::Task<void> _clearMessageDatabase();
    QCoro::Task<void> _showInfoDialogPreview();
    QCoro::Task<void> _showErrorDialogPreview();
    void _showDialogSelectionSnackBar(const QString& action);

private:
    DebugOptionsScreen();

    QList<SettingNavTile*> m_entries;
};
