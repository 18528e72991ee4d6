#include "shell/app_main.h"

#include "base/app_localizations.h"
#include "base/ov_log.h"

#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcAppMain, "OrvaneApp")

namespace AppMain {

int start(QMainWindow& window, const QStringList& arguments)
{
    Q_UNUSED(arguments) // passed on unchanged, not interpreted
    OvLog::install();
    const AppLocalizations& l10n = AppLocalizations::forLanguageSetting(QStringLiteral("system"), QLocale::system());
    AppLocalizations::setCurrent(&l10n);

    // A plain window with the program's name until the root view takes over.
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    auto* title = new QLabel(l10n.appTitle(), central);
    QFont font = title->font();
    font.setPointSize(28);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    window.setCentralWidget(central);
    qCInfo(lcAppMain) << "Orvane Client started!";
    return 0;
}

} // namespace AppMain
