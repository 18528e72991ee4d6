#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

// The program-wide log: Qt logging categories named after their class, one
// message handler that writes to the debug console and keeps an in-memory
// history for the diagnostic screens. The program writes no log file.
// Never log a password, token, key or message body.
struct AppLogRecord {
    QDateTime time;
    QtMsgType level = QtDebugMsg;
    QString category;
    QString message;
};

class AppLog
{
public:
    static constexpr int kHistoryLimit = 2000;

    // Installs the handler once; later calls do nothing.
    static void install();
    static QList<AppLogRecord> history();
    static void clearHistory();
    // Counts every change of the history (a record written, the history
    // cleared); a viewer compares it to know when to read the history again.
    static quint64 revision();
    // Level names as the log viewer shows them: debug, info, warning, error.
    static QString levelName(QtMsgType level);
};
