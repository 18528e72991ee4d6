#pragma once

#include "chat/chat_ws_service.h"

#include <QWidget>

class AppLocalizations;
class QLabel;
class QVariantAnimation;
class SessionHolder;

// The red strip above the input bar while the real-time connection is down
// or reconnecting, with the reconnect attempt ("n/5"). Follows the signed-in
// session's connection; without a session the connection counts as lost.
class WsConnectionStrip : public QWidget
{
    Q_OBJECT
public:
    explicit WsConnectionStrip(SessionHolder& sessions, QWidget* parent = nullptr);

    // The strip's text for a state and attempt count; empty: no strip.
    static QString stripText(const AppLocalizations& l10n, ChatWsState state, int reconnectAttempts);
    QString text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    SessionHolder& m_sessions;
    QWidget* m_spinner = nullptr;
    QLabel* m_label = nullptr;
};
