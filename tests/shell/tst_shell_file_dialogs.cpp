// The program's file dialogs on real (offscreen) QFileDialog windows: where
// each kind opens, what it remembers for next time, and the named filter.
#include "shell/qt_file_dialogs.h"
#include "support/shell_lock_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Waits for the modal file dialog, hands it to look, then chooses path in it
// (or cancels it when path is empty).
void answerNextDialog(std::function<void(QFileDialog*)> look, const QString& path)
{
    // Allocated on the heap because this function returns before the dialog exists. The timer then
    // fires from the event loop that runs while the caller waits for the dialog, and deletes
    // itself after answering.
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, look = std::move(look), path] {
        // With no modal widget, or one of another type, the cast gives null and the next tick
        // tries again.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before look() and the answer, so that an event loop entered by them cannot
        // answer the dialog a second time.
        poll->stop();
        poll->deleteLater();
        look(dialog);
        if (path.isEmpty()) {
            QMetaObject::invokeMethod(dialog, "reject");
            return;
        }
        dialog->selectFile(path);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    poll->start();
}

// The expected folder for a kind with nothing remembered. writableLocation() may name a folder
// that does not exist, and then the home folder is expected.
QString standardOrHome(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    return QDir(folder).exists() ? folder : QDir::homePath();
}

} // namespace

class TestShellFileDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
        m_prefs = std::make_unique<ShellPreferences>();
        // Native dialogs would not appear as a visible QFileDialog, and answerNextDialog() would
        // poll without end.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    }
    void cleanup() { m_prefs.reset(); }

    void firstDialogsOpenInTheUsersFolders()
    {
        QCOMPARE(QtFileDialogs::startFolder(QtFileDialogs::Kind::save),
                 standardOrHome(QStandardPaths::DocumentsLocation));
        QCOMPARE(QtFileDialogs::startFolder(QtFileDialogs::Kind::download),
                 standardOrHome(QStandardPaths::DownloadLocation));
        QCOMPARE(QtFileDialogs::startFolder(QtFileDialogs::Kind::open), QDir::homePath());
        // No extensions means no filter text, not a filter with an empty pair of brackets.
        QCOMPARE(QtFileDialogs::nameFilter({}), QString());
        QCOMPARE(QtFileDialogs::nameFilter({"png", "jpg"}), QStringLiteral("Supported files (*.png *.jpg)"));
    }

    void chosenFolderIsRememberedPerKind()
    {
        QTemporaryDir chosen;
        const QString file = chosen.filePath(QStringLiteral("backup.json"));
        {
            // The file has to exist before it can be chosen in an open dialog; the block closes it
            // first.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QtFileDialogs dialogs;
        QStringList filters;
        QString openedIn;
        // Must come before the dialog is opened, because waitFor() below does not return until the
        // dialog is answered. That wait also keeps the locals captured by reference alive.
        answerNextDialog(
            [&](QFileDialog* dialog) {
                filters = dialog->nameFilters();
                openedIn = dialog->directory().absolutePath();
            },
            file);
        const std::optional<QString> picked = QCoro::waitFor(dialogs.openFilePath({"json"}));
        QCOMPARE(picked, std::optional(file));
        QCOMPARE(filters, QStringList{QStringLiteral("Supported files (*.json)")});
        QCOMPARE(openedIn, QDir::homePath());

        // The next open dialog starts there, also after a restart; the other kinds do not.
        m_prefs->reload();
        // Choosing backup.json stores its folder, not the file.
        QCOMPARE(QtFileDialogs::startFolder(QtFileDialogs::Kind::open), chosen.path());
        QCOMPARE(QtFileDialogs::startFolder(QtFileDialogs::Kind::save),
                 standardOrHome(QStandardPaths::DocumentsLocation));
        // The empty path cancels the dialog. openFilePaths() still starts in the folder left by
        // openFilePath(), so both share the open kind.
        answerNextDialog([&](QFileDialog* dialog) { openedIn = dialog->directory().absolutePath(); }, QString());
        QCOMPARE(QCoro::waitFor(dialogs.openFilePaths({})), QStringList());
        QCOMPARE(openedIn, chosen.path());

        // A save keeps its own folder.
        QTemporaryDir saveDir;
        // Not created beforehand: a save target may be new, and a new one brings up no question
        // about overwriting.
        const QString target = saveDir.filePath(QStringLiteral("chat.txt"));
        answerNextDialog([](QFileDialog*) {}, target);
        QCOMPARE(QCoro::waitFor(dialogs.saveFilePath(QStringLiteral("chat.txt"))), std::optional(target));
        QCOMPARE(QtFileDialogs::startFolder(QtFileDialogs::Kind::save), saveDir.path());
        // The save above changed only its own entry.
        QCOMPARE(QtFileDialogs::startFolder(QtFileDialogs::Kind::open), chosen.path());

        // A remembered folder that is gone: the standard one again.
        chosen.remove();
        // The folder was deleted, not forgotten, so startFolder() has to check that it still
        // exists each time it is asked.
        QCOMPARE(QtFileDialogs::startFolder(QtFileDialogs::Kind::open), QDir::homePath());
    }

private:
    std::unique_ptr<ShellPreferences> m_prefs;
};

ORVANE_TEST_MAIN(TestShellFileDialogs)
#include "tst_shell_file_dialogs.moc"
