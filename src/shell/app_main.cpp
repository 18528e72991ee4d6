#include "shell/app_main.h"

#include "api/ip_override_service.h"
#include "api/ov_api_client.h"
#include "api/security_notice_service.h"
#include "base/app_localizations.h"
#include "base/ov_log.h"
#include "models/settings_service.h"
#include "shell/feature_flags.h"

#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

Q_LOGGING_CATEGORY(lcAppMain, "OrvaneApp")

namespace AppMain {
namespace {

// Until the root view takes over: the program's name and whether the selected
// server answers.
QCoro::Task<void> showServerStatus(QPointer<QLabel> label)
{
    const auto config = co_await OvApiClient::instance().fetchServerInfo();
    if (!label) co_return;
    const AppLocalizations* l10n = AppLocalizations::of(label);
    if (!l10n) co_return;
    if (config) {
        const QString base = OvApiClient::instance().cachedBaseUrl().value_or(QString());
        label->setText(l10n->appServerReachable(config->serverName, base));
    } else {
        label->setText(l10n->appServerUnreachable());
    }
}

} // namespace

int start(QMainWindow& window, const QStringList& arguments)
{
    Q_UNUSED(arguments) // passed on unchanged, not interpreted
    OvLog::install();

    auto& settings = SettingsService::instance();
    settings.init();
    SecurityNoticeService::instance().init();
    const AppLocalizations& l10n = AppLocalizations::forLanguageSetting(
        settings.getValue(QStringLiteral("language"), QStringLiteral("system")), QLocale::system());
    AppLocalizations::setCurrent(&l10n);

    auto& flags = FeatureFlags::instance();
    OvApiClient::instance().setOnFeatureFlags([](const OvFeatureFlags& f) { FeatureFlags::instance().apply(f); });
    IpOverrideService::instance().ensureDefaultDomain();
    IpOverrideService::instance().refreshGlobal();
    flags.loadCached();

    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    layout->addStretch();
    auto* title = new QLabel(l10n.appTitle(), central);
    QFont font = title->font();
    font.setPointSize(28);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* status = new QLabel(l10n.appServerChecking(), central);
    status->setAlignment(Qt::AlignCenter);
    layout->addWidget(status);
    layout->addStretch();
    window.setCentralWidget(central);

    qCInfo(lcAppMain) << "Orvane Client started!";
    showServerStatus(status);
    return 0;
}

} // namespace AppMain
