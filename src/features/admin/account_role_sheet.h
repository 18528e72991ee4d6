#pragma once

#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

// The body of the role sheet: one row per assignable role, the account's
// current one marked with a filled check and "Current role". Tapping another
// row picks it; the current row does nothing.
class AccountRoleSheet : public QWidget
{
    Q_OBJECT
public:
    AccountRoleSheet(const QStringList& roles, const QString& currentRole, QWidget* parent = nullptr);

    // Opens the sheet "Change role of <username>" over context's window; the
    // role picked, none when it was closed without one.
    static QCoro::Task<std::optional<QString>> ask(QWidget* context, QString username, QStringList roles,
                                                   QString currentRole);

    QList<QPushButton*> rows() const { return m_rows; }
    // The row of a role; null when the role is not offered.
    QPushButton* rowFor(const QString& role) const;

Q_SIGNALS:
    void picked(const QString& role);

private:
    QList<QPushButton*> m_rows;
};
