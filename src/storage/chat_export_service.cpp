/*
 * Renders a message list to CSV or JSON in memory and hands the bytes to saveTextFile. exportCsv
 * and exportJson are plain functions: they build name and contents at once and return the task of
 * _save, which is the one that suspends and which owns its arguments by value meanwhile.
 */
#include "storage/chat_export_service.h"

#include "base/ov_json.h"
#include "storage/save_text_file.h"

namespace {

QString typeName(MessageType type)
{
    switch (type) {
    case MessageType::text:
        return QStringLiteral("text");
    case MessageType::image:
        return QStringLiteral("image");
    case MessageType::video:
        return QStringLiteral("video");
    case MessageType::audio:
        return QStringLiteral("audio");
    case MessageType::file:
        return QStringLiteral("file");
    case MessageType::mergedForward:
        return QStringLiteral("mergedForward");
    }
    // Reached by a value outside the cases above, which is then exported as text.
    return QStringLiteral("text");
}

QString quoted(QString field)
{
    // A spreadsheet runs a cell that starts like a formula: make it plain text.
    static const QString formulaStarts = QStringLiteral("=+-@");
    // The apostrophe goes in before the quoting, so it lands inside the cell: =1+1 becomes
    // "'=1+1". Only the first character is looked at, so 1=1 stays as it is. Doubling the inner
    // quotes keeps the field in one piece: say "hi" becomes "say ""hi""".
    if (!field.isEmpty() && formulaStarts.contains(field.at(0))) field.prepend(QLatin1Char('\''));
    field.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

// Local time without a zone suffix, with milliseconds.
QString localTime(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

QString ChatExportService::csvText(const QList<ChatMessage>& messages)
{
    QString text = QStringLiteral("id,timestamp,sender,text,type\n");
    for (const ChatMessage& message : messages) {
        const QStringList fields{quoted(message.id), quoted(localTime(message.timestamp)),
                                 quoted(message.senderName.value_or(QString())), quoted(message.storedText()),
                                 quoted(typeName(message.type))};
        text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return text;
}

QByteArray ChatExportService::jsonBytes(const QList<ChatMessage>& messages)
{
    OvJson list = OvJson::array();
    for (const ChatMessage& message : messages)
        list.push_back(message.toJson());
    // Text that is not valid UTF-8 gets replacement characters here; with the default handler
    // dump() would throw and one bad message would stop the whole export.
    return QByteArray::fromStdString(list.dump(2, ' ', false, OvJson::error_handler_t::replace));
}

QString ChatExportService::suggestedFileName(const QString& name, const QString& extension)
{
    // The name a/b:c..d with the extension csv gives orvane_chat_a_b_c_d.csv; an empty name gives
    // orvane_chat_.csv.
    QString safe;
    for (const QChar c : name) {
        const bool separator = c == u'/' || c == u'\\' || c == u':';
        safe += separator || c.category() == QChar::Other_Control ? QChar(u'_') : c;
    }
    while (safe.contains(QLatin1String("..")))
        safe.replace(QLatin1String(".."), QLatin1String("_"));
    return QStringLiteral("orvane_chat_") + safe + QLatin1Char('.') + extension;
}

QCoro::Task<bool> ChatExportService::exportCsv(QString name, QList<ChatMessage> messages)
{
    return _save(suggestedFileName(name, QStringLiteral("csv")), csvText(messages).toUtf8());
}

QCoro::Task<bool> ChatExportService::exportJson(QString name, QList<ChatMessage> messages)
{
    return _save(suggestedFileName(name, QStringLiteral("json")), jsonBytes(messages));
}

QCoro::Task<bool> ChatExportService::_save(QString fileName, QByteArray bytes)
{
    const std::optional<QString> path = co_await saveTextFile(fileName, bytes);
    co_return path.has_value();
}
