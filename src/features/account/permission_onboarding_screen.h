#pragma once

#include "shell/permission_center.h"

#include <QList>
#include <QMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

class InlineLoadingIndicator;
class KitButton;
class KitSwitch;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The first-run permission page ("/permissions/onboarding"): one row per
// permission the program may ask for, each with a switch for whether to ask.
// "Skip" and "Confirm and request" record the choice, ask for the switched-on
// ones (only with the confirmation) and go on to the update question or the
// sign-in page.
class PermissionOnboardingScreen : public QWidget
{
    Q_OBJECT
public:
    explicit PermissionOnboardingScreen(QWidget* parent = nullptr);

    // The kinds shown, in order (battery optimisation has a page of its own).
    static QList<OvPermissionKind> shownKinds();

    // Reads the statuses; a granted kind leaves the selection.
    void loadStatuses();
    // Records the choice, asks for the selected kinds that are not granted
    // (withRequests) and leaves the page. Runs once.
    QCoro::Task<> finish(bool withRequests);

    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    OvPermissionStatus statusOf(OvPermissionKind kind) const;
    bool isSelected(OvPermissionKind kind) const { return m_selected.contains(kind); }
    QToolButton* skipButton() const { return m_skip; }
    KitButton* confirmButton() const { return m_confirm; }
    KitSwitch* switchFor(OvPermissionKind kind) const { return m_switches.value(kind); }
    QLabel* statusLabelFor(OvPermissionKind kind) const { return m_statusLabels.value(kind); }

private:
    void rebuildRows();
    void applyState();

    QMap<OvPermissionKind, OvPermissionStatus> m_statuses;
    QList<OvPermissionKind> m_selected{OvPermissionKind::notification};
    bool m_loading = true;
    bool m_busy = false;

    QToolButton* m_skip = nullptr;
    KitButton* m_confirm = nullptr;
    InlineLoadingIndicator* m_confirmSpinner = nullptr;
    InlineLoadingIndicator* m_loadingSpinner = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QMap<OvPermissionKind, KitSwitch*> m_switches;
    QMap<OvPermissionKind, QLabel*> m_statusLabels;
};
