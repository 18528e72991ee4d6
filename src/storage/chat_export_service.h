#pragma once

#include "models/chat_message.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// Writes one conversation as a file the user chooses: CSV ("orvane_chat_<name>.csv")
// or the messages' cache JSON ("orvane_chat_<name>.json"). True when written, false
// when the user cancelled; a failed write throws.
class ChatExportService
{
public:
    static QCoro::Task<bool> exportCsv(QString name, QList<ChatMessage> messages);
    static QCoro::Task<bool> exportJson(QString name, QList<ChatMessage> messages);

    // The file contents: "id,timestamp,sender,text,type", then one line per message,
    // every field quoted; each line ends with "\n". A field that begins with "=", "+",
    // "-" or "@" gets a leading "'" so that a spreadsheet shows it instead of running it.
    static QString csvText(const QList<ChatMessage>& messages);
    // A JSON list of the messages' cache objects, indented by two spaces.
    static QByteArray jsonBytes(const QList<ChatMessage>& messages);
    // "orvane_chat_<name>.<extension>", with path separators, control characters
    // and ".." in name replaced by "_".
    static QString suggestedFileName(const QString& name, const QString& extension);

private:
    static QCoro::Task<bool> _save(QString fileName, QByteArray bytes);
};
