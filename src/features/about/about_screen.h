#pragma once

#include "ui/load_state_body.h"

#include "features/about/package_info.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class FloatingSnackbar;
class ErrorState;
class QLabel;
class QScrollArea;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;
class SettingNavTile;

// The program's name, version and build, its package information, credits, and the ways to the licences and the debug
// options. A tap on the logo spins it; taps on the name are counted across runs and shown as levels.
class AboutScreen : public QWidget
{
    Q_OBJECT
public:
    using State = LoadStateBody::State;

    // The preferences key of the stored name-tap count.
    static const QString kTapCountKey;

    explicit AboutScreen(QWidget* parent = nullptr);
    ~AboutScreen() override;

    // The symbols the page draws by name.
    static QStringList symbolNames();

    State state() const;
    const std::optional<PackageInfo>& packageInfo() const { return m_info; }
    int tapCount() const { return m_tapCount; }
    int level() const { return m_level; }

    ErrorState* errorState() const { return m_errorState; }
    QWidget* logo() const { return m_logo; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* versionLabel() const { return m_version; }
    // The value label of an "Application Information" item: "packageName", "version" or "buildNumber".
    QLabel* infoValue(const QString& item) const;
    QWidget* progressPanel() const { return m_progressPanel; }
    QLabel* levelTitleLabel() const { return m_levelTitle; }
    QLabel* remainingLabel() const { return m_remaining; }
    // The progress bar's value, 0..1.
    double progressValue() const;
    QToolButton* resetButton() const { return m_reset; }
    QWidget* highestLevelBanner() const { return m_banner; }
    SettingNavTile* licensesEntry() const { return m_licenses; }
    SettingNavTile* debugOptionsEntry() const { return m_debugOptions; }
    FloatingSnackbar* snackbar() const { return m_snackbar; }

    void tapLogo();
    void tapName();
    // Asks before putting the count back to 0.
    QCoro::Task<void> confirmReset();

Q_SIGNALS:
    // After each package-information load, successful or not.
    void packageInfoLoaded();

private:
    QCoro::Task<void> loadPackageInfo();
    void loadTapCount();
    void showState();
    void buildContent();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildProgressPanel(QWidget* parent);
    QWidget* buildInfoCard(QWidget* parent);
    QWidget* buildLinksCard(QWidget* parent);
    QWidget* buildDeveloperCard(QWidget* parent);
    void updateProgress();
    void setTapCount(int count);
    void openDebugOptions();
    QCoro::Task<void> copyValue(QString value);

    bool m_loading = true;
    std::optional<QString> m_loadError;
    std::optional<PackageInfo> m_info;
    int m_tapCount = 0;
    int m_level = 0;

    LoadStateBody* m_body = nullptr;
    ErrorState* m_errorState = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_logo = nullptr;
    QWidget* m_nameHolder = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_version = nullptr;
    QWidget* m_progressPanel = nullptr;
    QWidget* m_levelRow = nullptr;
    QLabel* m_levelTitle = nullptr;
    QLabel* m_remaining = nullptr;
    QWidget* m_bar = nullptr;
    QToolButton* m_reset = nullptr;
    QWidget* m_banner = nullptr;
    SettingNavTile* m_licenses = nullptr;
    SettingNavTile* m_debugOptions = nullptr;
    QList<QPair<QString, QLabel*>> m_infoValues;
    FloatingSnackbar* m_snackbar = nullptr;
    QVariantAnimation* m_logoSpin = nullptr;
    QVariantAnimation* m_nameShake = nullptr;
    QPointer<QWidget> m_debugPage;
};
