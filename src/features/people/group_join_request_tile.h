#pragma once

#include "base/ov_json.h"

#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

// One pending join request: who wants in, who invited them (or that they asked
// themselves), their note, and the approve and reject buttons.
class GroupJoinRequestTile : public QWidget
{
    Q_OBJECT
public:
    explicit GroupJoinRequestTile(const OvJson& request, QWidget* parent = nullptr);

    // The request's "rid"; none when the server sent no integer.
    std::optional<qint64> rid() const { return m_rid; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QToolButton* approveButton() const { return m_approve; }
    QToolButton* rejectButton() const { return m_reject; }

Q_SIGNALS:
    void answered(qint64 rid, bool approved);

private:
    std::optional<qint64> m_rid;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_approve = nullptr;
    QToolButton* m_reject = nullptr;
};
