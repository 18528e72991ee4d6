#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

class MessageListHost;
class QAbstractItemView;

// The file transfers of the painted list's rows: the upload overlay of an own
// file being sent, the download ring of a file card being fetched or saved, and
// what the server and the cache know about a card once it is shown.
class MessageListTransfers : public QObject
{
    Q_OBJECT
public:
    MessageListTransfers(QAbstractItemView* view, MessageListHost& host);

    // Downloads the row's file (nothing while it is downloading or being saved).
    void startDownload(int row);
    // The long press of a download button: "Download" or "Save to local".
    void showDownloadOptions(const QString& key);
    // Takes the upload and download tasks into the rows' state.
    void refresh();
    // Transfers that start or end redraw at once; progress alone at most once a second.
    void onTransfersChanged();
    // Asks for what a file card shown for the first time lacks, and whether a cached copy exists.
    void resolveAttachment(const QString& key);

private:
    void saveToLocal(const QString& key);
    void setRowDownloading(const QString& key, bool downloading);

    QAbstractItemView* m_view;
    MessageListHost& m_host;

    struct Download {
        QSet<QString> knownTasks; // tasks that were there before the download began
        QString fileName;
        std::optional<qint64> fileSize;
        std::optional<QString> taskId;
    };
    QHash<QString, Download> m_downloads;
    QSet<QString> m_saving; // rows whose file is being saved into Downloads
    QSet<QString> m_uploadKeys;
    QTimer m_throttle;
    QStringList m_states; // task id and status of the last redraw
};
