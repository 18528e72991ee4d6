#pragma once

#include "shell/permission_center.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

class InlineLoadingIndicator;
class KitButton;
class QCheckBox;
class QLabel;
class QToolButton;

// The battery-optimisation page ("/permissions/battery"): asks for the
// background connection to be spared. "Confirm" asks again and says how it
// stands; "Cancel" leaves, after recording "Don't ask again" when it is ticked.
class BatteryOptimizationScreen : public QWidget
{
    Q_OBJECT
public:
    explicit BatteryOptimizationScreen(QWidget* parent = nullptr);

    void refreshStatus();
    // "Confirm": asks for the status again and reports it; leaves with true once granted.
    QCoro::Task<> request();
    // "Cancel": records the tick, then leaves with false when there is a page to go back to.
    void dismiss();

    OvPermissionStatus status() const { return m_status; }
    bool dontAskAgain() const { return m_dontAskAgain; }
    bool isBusy() const { return m_busy; }
    QCheckBox* dontAskAgainBox() const { return m_dontAsk; }
    KitButton* confirmButton() const { return m_confirm; }
    QToolButton* cancelButton() const { return m_cancel; }
    QLabel* explanationLabel() const { return m_explanation; }

private:
    void applyState();
    bool leave(bool result);

    bool m_dontAskAgain = false;
    bool m_busy = false;
    OvPermissionStatus m_status = OvPermissionStatus::unknown;

    QLabel* m_icon = nullptr;
    QLabel* m_explanation = nullptr;
    QWidget* m_actions = nullptr;
    QCheckBox* m_dontAsk = nullptr;
    KitButton* m_confirm = nullptr;
    InlineLoadingIndicator* m_spinner = nullptr;
    QToolButton* m_cancel = nullptr;
};
