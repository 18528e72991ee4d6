#pragma once

#include "shell/permission_center.h"

#include <QFrame>
#include <QMap>

#include <qcoro/qcorotask.h>

#include <optional>

class InlineLoadingIndicator;
class QLabel;
class QVBoxLayout;

// The card of the client settings that lists the device permissions with
// their states. A tap asks for the permission, opens the system settings for
// a refused one, or opens the battery page; the states are read again when
// the program comes back to the foreground.
class PermissionStatusPanel : public QFrame
{
    Q_OBJECT
public:
    explicit PermissionStatusPanel(QWidget* parent = nullptr);

    static QList<OvPermissionKind> kinds();

    void refresh();
    // A tap on a row; ignored while a tap is being handled.
    QCoro::Task<> handleTap(OvPermissionKind kind);

    bool isLoading() const { return m_loading; }
    std::optional<OvPermissionKind> busyKind() const { return m_busyKind; }
    OvPermissionStatus statusOf(OvPermissionKind kind) const;
    QWidget* rowFor(OvPermissionKind kind) const { return m_rowWidgets.value(kind); }
    QLabel* statusLabelFor(OvPermissionKind kind) const { return m_statusLabels.value(kind); }
    // The trailing icon ("chevron", "settings") or spinner ("busy"); empty when none.
    QString trailingOf(OvPermissionKind kind) const;

Q_SIGNALS:
    void tapHandled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildRows();
    QCoro::Task<> openLocation(QString location);

    QMap<OvPermissionKind, OvPermissionStatus> m_statuses;
    bool m_loading = true;
    std::optional<OvPermissionKind> m_busyKind;

    InlineLoadingIndicator* m_loadingSpinner = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QMap<OvPermissionKind, QWidget*> m_rowWidgets;
    QMap<OvPermissionKind, QLabel*> m_statusLabels;
    QMap<OvPermissionKind, QString> m_trailing;
};
