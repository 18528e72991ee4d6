#pragma once

#include "models/ticket_records.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class AppLocalizations;
class InlineLoadingIndicator;
class KitButton;
class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The body of the punishment sheet of one account: its recorded warnings,
// mutes and bans (Revoke on the active ones), then the kind and duration
// choices, the reason and "Add punishment". Only staff see the records or send
// anything; the access is checked again before every request.
class PunishmentSheetView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kReasonLimit = 500;
    static constexpr qint64 kDaySeconds = 86400;
    static constexpr qint64 kWeekSeconds = 604800;
    static constexpr qint64 kMonthSeconds = 2592000;

    PunishmentSheetView(qint64 targetUid, QWidget* parent = nullptr);

    qint64 targetUid() const { return m_targetUid; }
    const QList<Punishment>& punishments() const { return m_punishments; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    // The last load got no usable answer; the rows shown are those of the load before.
    bool loadFailed() const { return m_loadFailed; }
    PunishmentKind selectedKind() const { return m_kind; }
    // Absent: permanent.
    std::optional<qint64> selectedDuration() const { return m_duration; }

    // The controls, for tests.
    QToolButton* kindChip(PunishmentKind kind) const;
    QToolButton* durationChip(std::optional<qint64> seconds) const;
    QPlainTextEdit* reasonField() const { return m_reason; }
    QLabel* reasonCounter() const { return m_counter; }
    KitButton* addButton() const { return m_add; }
    // The Revoke button of a listed punishment; null when it has none.
    QPushButton* revokeButton(qint64 punishmentId) const;
    // The line standing for the list (empty, failed, no access); hidden while rows say it all.
    QLabel* listNotice() const { return m_notice; }
    // The rows as shown: each one's first line ("Warning · 2026-01-31").
    QStringList rowTitles() const;

    void selectKind(PunishmentKind kind);
    void selectDuration(std::optional<qint64> seconds);

    QCoro::Task<void> load();
    QCoro::Task<void> submit();
    QCoro::Task<void> revoke(qint64 punishmentId);

    // "Warning", "Mute" or "Ban".
    static QString kindLabel(const AppLocalizations& l10n, PunishmentKind kind);
    // The local end date as "yyyy-MM-dd", or "Permanent" without one.
    static QString endText(const AppLocalizations& l10n, const Punishment& punishment);
    // The row's first line: the kind, " · " and the end.
    static QString rowTitle(const AppLocalizations& l10n, const Punishment& punishment);

Q_SIGNALS:
    // After each load has been drawn (or dropped for a newer one).
    void loadFinished();
    void submitEnded();
    void revokeEnded();

private:
    void onAuthChanged();
    QWidget* buildChoices();
    void limitReason();
    void renderList();
    void renderBusy();

    const AppLocalizations& m_l10n;
    const qint64 m_targetUid;
    QList<Punishment> m_punishments;
    bool m_loading = true;
    bool m_loadFailed = false;
    bool m_noAccess = false;
    bool m_busy = false;
    PunishmentKind m_kind = PunishmentKind::warn;
    std::optional<qint64> m_duration = kWeekSeconds;
    quint64 m_loadSeq = 0;

    InlineLoadingIndicator* m_spinner = nullptr;
    QLabel* m_notice = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowColumn = nullptr;
    QButtonGroup* m_kindGroup = nullptr;
    QButtonGroup* m_durationGroup = nullptr;
    QPlainTextEdit* m_reason = nullptr;
    QLabel* m_counter = nullptr;
    KitButton* m_add = nullptr;
};
