// Message backup (export, import, scope check), chat export and saving text files,
// with real files; only the file dialogs answer with prepared paths.
#include "support/local_store_fixture.h"
#include "support/prepared_file_dialogs.h"
#include "support/test_registry.h"

#include "storage/backup_format_error.h"
#include "storage/backup_scope_error.h"
#include "storage/chat_export_service.h"
#include "storage/database_backup_service.h"
#include "storage/file_dialogs.h"
#include "storage/local_message_store.h"
#include "storage/save_text_file.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <utility>

using namespace storetest;

namespace {

// The tests share this one service instance, so a setting changed on it outlives the test that
// changed it and has to be put back there, as oversizedFileRefusedUnread() does with the size
// limit.
DatabaseBackupService& backups()
{
    return DatabaseBackupService::instance();
}

// A file that cannot be opened gives the same empty array as an empty file, so a failed read shows
// up as a failed check of the content and not as an error of its own.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// Opening with WriteOnly cuts an existing file to nothing first. The file is closed when the
// function returns, so an import started afterwards reads the complete content.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs init() and cleanup() around every test function and around every data row, so a row
// finds neither the files nor the dialog answers of the row before it.
class TestBackup : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HomeFolder> m_home;
    // Shared with FileDialogs: the test keeps its own pointer to set the paths to answer with and
    // to read the suggested names afterwards. A path left unset stands for a dialog the user
    // cancelled.
    std::shared_ptr<PreparedFileDialogs> m_dialogs;

    // Only builds a path inside the test's folder and creates nothing, which
    // failedWriteReachesTheCaller() relies on.
    QString file(const QString& name) const { return QDir(m_home->path()).filePath(name); }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<HomeFolder>();
        QVERIFY(m_home->isValid());
        // The signed-in scope of every test here. Backups are judged against this server and uid 1
        // when they are imported.
        store().configureScope(kServer, 1);
        m_dialogs = std::make_shared<PreparedFileDialogs>();
        FileDialogs::install(m_dialogs);
    }

    void cleanup()
    {
        // Takes the prepared dialogs out before the folder goes, because their paths point into
        // it.
        FileDialogs::install(nullptr);
        m_home.reset();
    }

    // Exports two rooms, checks the file's layout, empties the store and imports the same file, so
    // that both directions are held to one format.
    void backupRoundTrip()
    {
        const ChatMessage first = message(QStringLiteral("1"), kTime, QStringLiteral("first"));
        const ChatMessage second = message(QStringLiteral("2"), kTime + 1, QStringLiteral("second"));
        // The message saved first has the later time and the room that sorts last. Finding G1 at
        // messages[0] below therefore shows that the export does not simply follow the order of
        // saving.
        wait(store().saveMessage(QStringLiteral("U7"), second));
        wait(store().saveMessage(QStringLiteral("G1"), first));

        m_dialogs->savePath = file(QStringLiteral("backup.json"));
        // Spelled with capitals and a closing slash on purpose: serverConfig has to keep this
        // spelling, while the server field has to hold the form in kServer.
        QVERIFY(wait(backups().exportMessages(QStringLiteral("https://Chat.Example.com/"), 1)));
        QCOMPARE(m_dialogs->suggestedNames.size(), 1);
        // The digits differ from run to run, so only their count is fixed:
        // orvane_messages_1700000000000.json passes, a name with ten digits does not.
        QVERIFY(QRegularExpression(QStringLiteral("^orvane_messages_\\d{13}\\.json$"))
                    .match(m_dialogs->suggestedNames.first())
                    .hasMatch());

        const QByteArray bytes = readFile(*m_dialogs->savePath);
        // Checked on the raw bytes, since parsing would lose the two-space indentation and the
        // line breaks.
        QVERIFY(bytes.startsWith("{\n  \"format\": \"orvane-message-backup\",\n"));
        const std::optional<OvJson> backup = parseJson(bytes);
        QVERIFY(backup);
        QStringList keys;
        for (const auto& [key, value] : backup->items())
            keys.append(QString::fromStdString(key));
        // The order counts as well as the names. A JSON type that sorted its keys would put
        // exportedAt first and fail here.
        QCOMPARE(keys, QStringList({"format", "version", "exportedAt", "serverConfig", "server", "uid", "messages"}));
        QCOMPARE((*backup)["version"].get<int>(), 1);
        // The time itself cannot be known in advance, so the test holds only its form: always
        // three digits of milliseconds, and a Z for UTC.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                    .match(QString::fromStdString((*backup)["exportedAt"].get<std::string>()))
                    .hasMatch());
        QCOMPARE(dumpJson((*backup)["serverConfig"]), jsonText("{'server':'https://Chat.Example.com/','uid':1}"));
        QCOMPARE((*backup)["server"].get<std::string>(), toStd(kServer));
        QCOMPARE((*backup)["uid"].get<qint64>(), 1);
        const OvJson& messages = (*backup)["messages"];
        QCOMPARE(messages.size(), size_t(2));
        QCOMPARE(messages[0]["roomId"].get<std::string>(), "G1");
        // Comparing the dumped texts also compares the order of the payload's fields, not just
        // their values.
        QCOMPARE(dumpJson(messages[0]["payload"]), dumpJson(first.toJson()));

        // Without this the rows saved above would still be there and the checks after the import
        // would pass even if it wrote nothing.
        wait(store().clearDatabase());
        m_dialogs->openPath = m_dialogs->savePath;
        QCOMPARE(wait(backups().importMessages()), std::optional<int>(2));
        // One open dialog so far, offering only json files.
        QCOMPARE(m_dialogs->openExtensions, QList<QStringList>({QStringList({"json"})}));
        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("G1")))), QStringList({"1"}));
        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("U7")))), QStringList({"2"}));
    }

    void emptyScopeBackup()
    {
        m_dialogs->savePath = file(QStringLiteral("empty.json"));
        QVERIFY(wait(backups().exportMessages(kServer, 1)));
        const std::optional<OvJson> backup = parseJson(readFile(*m_dialogs->savePath));
        QVERIFY(backup);
        // A scope without messages still has to give an array, not null and not a missing field.
        QVERIFY((*backup)["messages"].is_array() && (*backup)["messages"].empty());
        m_dialogs->openPath = m_dialogs->savePath;
        // Zero is a successful import of nothing. A cancelled import gives no value at all, and
        // callers can tell the two apart.
        QCOMPARE(wait(backups().importMessages()), std::optional<int>(0));
    }

    void cancelledOrEmptyPicks()
    {
        // Neither path is set yet, so this export and the import after it meet a cancelled dialog.
        // Cancelling is an ordinary result, not an exception.
        QVERIFY(!wait(backups().exportMessages(kServer, 1)));
        QCOMPARE(wait(backups().importMessages()), std::nullopt);
        m_dialogs->openPath = file(QStringLiteral("zero.json"));
        // A picked file of zero bytes counts as no pick: the import returns no value, where other
        // unreadable content throws BackupFormatError.
        QVERIFY(writeBytes(*m_dialogs->openPath, QByteArray()));
        QCOMPARE(wait(backups().importMessages()), std::nullopt);
        QVERIFY(!wait(ChatExportService::exportCsv(QStringLiteral("G1"), {})));
    }

    void notABackup_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("format missing") << jsonText("{'messages': []}").toUtf8();
        QTest::newRow("another format") << jsonText("{'format': 'other-backup', 'messages': []}").toUtf8();
        // The right format name is there, but one level too deep: the top level has to be an
        // object.
        QTest::newRow("a list") << jsonText("[{'format': 'orvane-message-backup'}]").toUtf8();
        QTest::newRow("not JSON") << jsonText("{'format': ").toUtf8();
        // The bytes ff and fe never occur in UTF-8. The format name is correct, so only the
        // encoding can be the reason for the refusal.
        QTest::newRow("not UTF-8") << QByteArray("{\"format\": \"orvane-message-backup\", \"x\": \"\xff\xfe\"}");
    }

    void notABackup()
    {
        QFETCH(QByteArray, content);
        m_dialogs->openPath = file(QStringLiteral("bad.json"));
        QVERIFY(writeBytes(*m_dialogs->openPath, content));
        // Every row has to end in the same exception with exactly this text, whichever way the
        // content is wrong.
        QCOMPARE(failure<BackupFormatError>(backups().importMessages()),
                 std::optional<std::string>("Invalid Orvane message backup"));
    }

    void backupOfAnotherScope_data()
    {
        QTest::addColumn<QString>("server");
        // A text although it holds a number, because it is pasted into the JSON as it stands and
        // is empty when the backup names no scope.
        QTest::addColumn<QString>("uid");
        QTest::addColumn<bool>("refused");
        // Capitals in the scheme and host and a closing slash do not make another server, so this
        // one imports without being forced.
        QTest::newRow("same scope, other spelling") << "HTTPS://CHAT.EXAMPLE.COM/"
                                                    << "1" << false;
        QTest::newRow("another server") << "https://other.example"
                                        << "1" << true;
        QTest::newRow("another user") << "https://chat.example.com"
                                      << "2" << true;
        // An empty server leaves both fields out of the file. A backup that does not say whose it
        // is gets refused like a foreign one.
        QTest::newRow("no scope named") << ""
                                        << "" << true;
    }

    void backupOfAnotherScope()
    {
        QFETCH(QString, server);
        QFETCH(QString, uid);
        QFETCH(bool, refused);
        QString text = QStringLiteral("{\"format\": \"orvane-message-backup\", \"version\": 1, ");
        // The uid goes in without quotes, so the file holds the number 1 and not the text "1".
        if (!server.isEmpty()) text += QStringLiteral("\"server\": \"%1\", \"uid\": %2, ").arg(server, uid);
        text += QStringLiteral("\"messages\": [{\"roomId\": \"U7\", \"messageKey\": \"id:9\", \"timestamp\": 5, "
                               "\"payload\": {\"id\": \"9\", \"text\": \"theirs\"}}]}");
        m_dialogs->openPath = file(QStringLiteral("other.json"));
        QVERIFY(writeBytes(*m_dialogs->openPath, text.toUtf8()));

        if (refused) {
            QVERIFY(failure<BackupScopeError>(backups().importMessages()));
            // Has to come before the forced import below, which writes this very room. It shows
            // that the refusal left the store untouched.
            QVERIFY(wait(store().loadAllMessages(QStringLiteral("U7"))).isEmpty());
            // Passing true accepts a backup of another scope. The same file then gives its one
            // message.
            QCOMPARE(wait(backups().importMessages(true)), std::optional<int>(1));
        } else {
            QCOMPARE(wait(backups().importMessages()), std::optional<int>(1));
        }
        // Always into the signed-in scope.
        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("U7")))), QStringList({"9"}));
    }

    // A crafted file is refused as a whole: the good entry beside the bad one is not written either.
    void craftedBackupRefused_data()
    {
        // Each row breaks one thing and keeps the rest of the entry well formed, so a refusal can
        // be traced to that one field.
        QTest::addColumn<QString>("entry");
        QTest::newRow("room id with SQL") << "{'roomId': 'U1; DROP TABLE messages', 'messageKey': 'id:8', "
                                             "'timestamp': 5, 'payload': {'id': '8'}}";
        QTest::newRow("room id of another kind") << "{'roomId': 'X12', 'messageKey': 'id:8', 'timestamp': 5, "
                                                    "'payload': {'id': '8'}}";
        QTest::newRow("room id as a number") << "{'roomId': 12, 'messageKey': 'id:8', 'timestamp': 5, "
                                                "'payload': {'id': '8'}}";
        QTest::newRow("key as an object") << "{'roomId': 'U7', 'messageKey': {'a': 1}, 'timestamp': 5, "
                                             "'payload': {'id': '8'}}";
        QTest::newRow("empty key") << "{'roomId': 'U7', 'messageKey': '', 'timestamp': 5, 'payload': {'id': '8'}}";
        QTest::newRow("oversized key") << QStringLiteral("{'roomId': 'U7', 'messageKey': '%1', 'timestamp': 5, "
                                                         "'payload': {'id': '8'}}")
                                              .arg(QString(300, QLatin1Char('k')));
        QTest::newRow("time as a list") << "{'roomId': 'U7', 'messageKey': 'id:8', 'timestamp': [5], "
                                           "'payload': {'id': '8'}}";
        QTest::newRow("payload as a text") << "{'roomId': 'U7', 'messageKey': 'id:8', 'timestamp': 5, "
                                              "'payload': 'hello'}";
        // The text alone is 1024 * 1024 + 10 = 1048586 characters, over one mebibyte before the
        // JSON around it is counted.
        QTest::newRow("oversized payload") << QStringLiteral("{'roomId': 'U7', 'messageKey': 'id:8', 'timestamp': 5, "
                                                             "'payload': {'text': '%1'}}")
                                                  .arg(QString(1024 * 1024 + 10, QLatin1Char('x')));
        QTest::newRow("entry as a number") << "42";
    }

    void craftedBackupRefused()
    {
        QFETCH(QString, entry);
        // The file names the signed-in scope, so the refusal cannot come from the scope check. The
        // good entry stands first, so an import that wrote entry by entry would leave it behind.
        // The quotes are replaced after the row's entry is put in, which turns those of the entry
        // too.
        const QString text =
            QStringLiteral("{'format': 'orvane-message-backup', 'version': 1, 'server': '%1', 'uid': 1, 'messages': ["
                           "{'roomId': 'U7', 'messageKey': 'id:9', 'timestamp': 5, 'payload': {'id': '9'}}, %2]}")
                .arg(kServer, entry)
                .replace(QLatin1Char('\''), QLatin1Char('"'));
        m_dialogs->openPath = file(QStringLiteral("crafted.json"));
        QVERIFY(writeBytes(*m_dialogs->openPath, text.toUtf8()));
        QVERIFY(failure<BackupFormatError>(backups().importMessages()));
        // No room at all may have rows, neither that of the good entry nor one named by the bad
        // entry.
        QVERIFY(wait(store().roomStats()).isEmpty());
    }

    void oversizedFileRefusedUnread()
    {
        const QString text = jsonText("{'format': 'orvane-message-backup', 'version': 1, 'messages': []}");
        m_dialogs->openPath = file(QStringLiteral("big.json"));
        QVERIFY(writeBytes(*m_dialogs->openPath, text.toUtf8()));
        // The text is plain ASCII, so its length in characters is the file's size in bytes and the
        // limit lies exactly one byte below it.
        backups().setMaxFileBytesForTests(text.size() - 1);
        // The outcome is kept and checked only after the limit is back. QVERIFY leaves the
        // function when it fails, and the shared service would then carry the tiny limit into
        // later tests.
        const bool refused = failure<BackupFormatError>(backups().importMessages()).has_value();
        backups().setMaxFileBytesForTests(DatabaseBackupService::kMaxFileBytes);
        QVERIFY(refused);
        // The same file passes under the normal limit, so its size was the reason before. It names
        // no scope, hence the forced import.
        QCOMPARE(wait(backups().importMessages(true)), std::optional<int>(0));
    }

    void chatExportCsv()
    {
        // Quotes and a line break in the text, and below a comma and quotes in the sender: the
        // characters that would break a row if cells were not quoted.
        ChatMessage quoted = message(QStringLiteral("10"), kTime, QStringLiteral("say \"hi\"\nbye"));
        quoted.senderName = QStringLiteral("Ann, \"A\"");
        quoted.type = MessageType::image;
        const ChatMessage anonymous = message(QStringLiteral("11"), kTime + 1, QStringLiteral("plain"));
        ChatMessage recalled = message(QStringLiteral("12"), kTime + 2, QStringLiteral("gone")).asTombstone();
        // Puts a text back into the recalled message, so the empty cell expected below has to come
        // from the export and not from the message being empty already.
        recalled.text = QStringLiteral("gone");
        ChatMessage bundle = message(QStringLiteral("13"), kTime + 3, QStringLiteral("[merged]"));
        bundle.type = MessageType::mergedForward;

        m_dialogs->savePath = file(QStringLiteral("chat.csv"));
        QVERIFY(wait(ChatExportService::exportCsv(QStringLiteral("G1"), {quoted, anonymous, recalled, bundle})));
        QCOMPARE(m_dialogs->suggestedNames, QStringList({"orvane_chat_G1.csv"}));

        const QString text = QString::fromUtf8(readFile(*m_dialogs->savePath));
        QVERIFY(text.startsWith(QStringLiteral("id,timestamp,sender,text,type\n")));
        // A position that walks through the file. Splitting at line breaks would not work, because
        // the first message has one inside a quoted cell.
        qsizetype at = text.indexOf(QLatin1Char('\n')) + 1;
        // What follows the time cell of each row: sender, text and type. Quotes inside a cell are
        // doubled, so say "hi" becomes say ""hi"", and a message without a sender name gets an
        // empty cell.
        const QStringList expectedTails{
            QStringLiteral("\"Ann, \"\"A\"\"\",\"say \"\"hi\"\"\nbye\",\"image\""),
            QStringLiteral("\"\",\"plain\",\"text\""),
            QStringLiteral("\"\",\"\",\"text\""),
            QStringLiteral("\"\",\"[merged]\",\"mergedForward\""),
        };
        const QList<ChatMessage> messages{quoted, anonymous, recalled, bundle};
        for (int i = 0; i < messages.size(); ++i) {
            const QString expectedStart = QStringLiteral("\"%1\",\"").arg(messages.at(i).id);
            QVERIFY(text.mid(at).startsWith(expectedStart));
            at += expectedStart.size();
            // Local time without a zone, to the millisecond.
            const QString stamp = text.mid(at, 23);
            QCOMPARE(QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")),
                     messages.at(i).timestamp.toLocalTime());
            // Ten characters of date, the T and twelve of time make 23.
            at += 23;
            // Starts with the quote that closes the time cell.
            const QString tail = QStringLiteral("\",") + expectedTails.at(i) + QLatin1Char('\n');
            QCOMPARE(text.mid(at, tail.size()), tail);
            at += tail.size();
        }
        // The position has to end exactly at the end of the file, so an extra row or a closing
        // line would fail.
        QCOMPARE(at, text.size());
        // Checked on the bytes because QString::fromUtf8 drops a leading byte order mark, and the
        // text above would not show it.
        QVERIFY(!readFile(*m_dialogs->savePath).startsWith("\xEF\xBB\xBF"));
    }

    void chatExportJson()
    {
        const QList<ChatMessage> messages{message(QStringLiteral("1"), kTime, QStringLiteral("ünïcode")),
                                          message(QStringLiteral("2"), kTime + 1, QStringLiteral("two"))};
        m_dialogs->savePath = file(QStringLiteral("chat.json"));
        QVERIFY(wait(ChatExportService::exportJson(QStringLiteral("U7"), messages)));
        QCOMPARE(m_dialogs->suggestedNames, QStringList({"orvane_chat_U7.json"}));
        const QByteArray bytes = readFile(*m_dialogs->savePath);
        // A chat export is a bare list without the header fields of a backup.
        QVERIFY(bytes.startsWith("[\n  {\n    \"id\": \"1\","));
        const std::optional<OvJson> list = parseJson(bytes);
        QVERIFY(list);
        QCOMPARE(dumpJson(*list), dumpJson(OvJson::array({messages.at(0).toJson(), messages.at(1).toJson()})));
    }

    // A cell a spreadsheet would run as a formula is written as plain text.
    void chatExportCsvFormulaCells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sender");
        // The sender and text cells exactly as they have to stand in the file, quotes included.
        QTest::addColumn<QString>("cells");
        QTest::newRow("equals") << "=1+1"
                                << ""
                                << "\"\",\"'=1+1\"";
        QTest::newRow("plus") << "+SUM(A1)"
                              << ""
                              << "\"\",\"'+SUM(A1)\"";
        QTest::newRow("minus") << "-2+3"
                               << ""
                               << "\"\",\"'-2+3\"";
        QTest::newRow("at") << "@cmd"
                            << ""
                            << "\"\",\"'@cmd\"";
        // Both rules at once: the apostrophe goes in front and the inner quotes are doubled, so
        // ="x" becomes '=""x"" between the cell's own quotes.
        QTest::newRow("quote inside") << "=\"x\""
                                      << ""
                                      << "\"\",\"'=\"\"x\"\"\"";
        QTest::newRow("sender too") << "hi"
                                    << "=HYPERLINK(1)"
                                    << "\"'=HYPERLINK(1)\",\"hi\"";
        // Only the first character decides, so a sign further in leaves the cell as it is.
        QTest::newRow("later sign kept") << "a=b"
                                         << ""
                                         << "\"\",\"a=b\"";
        QTest::newRow("leading space kept") << " =1"
                                            << ""
                                            << "\"\",\" =1\"";
    }

    void chatExportCsvFormulaCells()
    {
        QFETCH(QString, text);
        QFETCH(QString, sender);
        QFETCH(QString, cells);
        ChatMessage m = message(QStringLiteral("5"), kTime, text);
        if (!sender.isEmpty()) m.senderName = sender;
        const QString csv = ChatExportService::csvText({m});
        // Section 0 is the header and section 1 the only message. This works as long as no row's
        // text or sender holds a line break.
        const QString line = csv.section(QLatin1Char('\n'), 1, 1);
        // The comma in front and the type behind tie the match to whole cells, so an extra
        // character before the sender or after the text fails.
        QVERIFY2(line.contains(QStringLiteral(",") + cells + QStringLiteral(",\"text\"")), qPrintable(line));
    }

    void chatExportSuggestedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("room id") << "G12"
                                 << "orvane_chat_G12.csv";
        // Each ".." and each slash becomes one underscore: "../../" gives four, which with the one
        // closing the prefix makes five before etc.
        QTest::newRow("slashes") << "../../etc/passwd"
                                 << "orvane_chat_____etc_passwd.csv";
        QTest::newRow("backslash") << "a\\b"
                                   << "orvane_chat_a_b.csv";
        QTest::newRow("dots only") << ".."
                                   << "orvane_chat__.csv";
        // Joined from pieces because in one literal the escape would run on: "\x01b" is the single
        // character 1b, not 01 followed by b.
        QTest::newRow("control") << QString("a") + QChar(0x01) + "b"
                                 << "orvane_chat_a_b.csv";
    }

    void chatExportSuggestedName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString suggested = ChatExportService::suggestedFileName(name, QStringLiteral("csv"));
        QCOMPARE(suggested, expected);
        // Checked apart from the expected names, so a new row that wrongly expects a separator
        // still fails.
        QVERIFY(!suggested.contains(QLatin1Char('/')) && !suggested.contains(QLatin1Char('\\')));
        QVERIFY(!suggested.contains(QLatin1String("..")));
    }

    void saveTextFileSuggestsABaseNameAndReplaces()
    {
        m_dialogs->savePath = file(QStringLiteral("target.txt"));
        // Longer than the new content, so bytes left over from the old file would show in the
        // comparison below.
        QVERIFY(writeBytes(*m_dialogs->savePath, "old and longer content"));
        const std::optional<QString> path =
            wait(saveTextFile(QStringLiteral("../../etc/orvane_chat_x.csv"), QByteArray("new")));
        QCOMPARE(path, m_dialogs->savePath);
        // Only the last part of the name reaches the dialog, and the folders in front of it are
        // dropped.
        QCOMPARE(m_dialogs->suggestedNames.last(), QStringLiteral("orvane_chat_x.csv"));
        QCOMPARE(readFile(*path), QByteArray("new"));

        // Two dots leave no usable file name, so the dialog gets an empty suggestion. The prepared
        // path is still set and the save goes ahead.
        wait(saveTextFile(QStringLiteral(".."), QByteArray("x")));
        QCOMPARE(m_dialogs->suggestedNames.last(), QString());
    }

    void failedWriteReachesTheCaller()
    {
        // The folder is never created, so the file cannot be opened for writing.
        m_dialogs->savePath = file(QStringLiteral("missing-folder/out.csv"));
        QVERIFY(failure(saveTextFile(QStringLiteral("out.csv"), QByteArray("x"))));
        // The export has to pass the error on and not return false, which already means that the
        // user cancelled.
        QVERIFY(failure(ChatExportService::exportJson(QStringLiteral("G1"), {})));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestBackup)
#include "tst_storage_backup.moc"
