#pragma once

#include "features/updates/app_update_service.h"

#include <QFrame>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

class AppLocalizations;
class ChangelogView;
class QLabel;
class QVBoxLayout;
class UpdateCheckRow;

// The update panel of the settings: the running and the latest version, the
// latest release's changelog, and a check right now whose answer the update
// flow presents. The first check starts when the card is first shown.
class UpdateInfoCard : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kPreviewHeight = 140;
    static constexpr int kPreviewLength = 700;

    explicit UpdateInfoCard(QWidget* parent = nullptr);
    ~UpdateInfoCard() override;

    // The latest-version row's text for a check result (none: no result yet).
    static QString latestVersionText(const std::optional<VersionCheckResult>& result, const AppLocalizations& l10n);

    bool isChecking() const { return m_checking; }
    const std::optional<VersionCheckResult>& lastResult() const { return m_result; }
    QLabel* currentVersionLabel() const { return m_currentValue; }
    QLabel* latestVersionLabel() const { return m_latestValue; }
    QWidget* checkRow() const;
    // Null while there is no changelog to show.
    ChangelogView* changelogPreview() const { return m_preview; }

    // Runs a manual check (what a tap on the check row does).
    void checkNow();

Q_SIGNALS:
    // After every change of what the card shows.
    void rebuilt();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _firstLoad();
    QCoro::Task<void> _checkNow();
    // Keeps an answer unless the answer of a later check is already shown.
    void applyResult(std::uint64_t generation, const VersionCheckResult& result);
    void rebuild();
    void openFullChangelog();
    QString trimmedChangelog() const;

    std::optional<QString> m_currentVersion;
    std::optional<VersionCheckResult> m_result;
    bool m_checking = false;
    bool m_loadStarted = false;
    std::uint64_t m_lastRequest = 0;
    std::uint64_t m_shownRequest = 0;

    QLabel* m_currentValue = nullptr;
    QLabel* m_latestValue = nullptr;
    QWidget* m_changelogSection = nullptr;
    ChangelogView* m_preview = nullptr;
    UpdateCheckRow* m_checkRow = nullptr;
};
