/*
 * Holds a single message and a single-shot timer that clears it, and emits changed on both posting
 * and clearing so that listeners read the new state.
 */
#include "ui/orvane_snackbar_service.h"

OrvaneSnackbarService& OrvaneSnackbarService::instance()
{
    // Never deleted, so references stay valid through program exit.
    static OrvaneSnackbarService* service = new OrvaneSnackbarService();
    return *service;
}

OrvaneSnackbarService::OrvaneSnackbarService()
{
    m_timer.setSingleShot(true);
    // A coarse timer may end a message up to 5 % early or late.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kDurationMs);
    connect(&m_timer, &QTimer::timeout, this, &OrvaneSnackbarService::clear);
}

void OrvaneSnackbarService::show(const QString& message, SnackbarType type, int durationMs)
{
    m_message = message;
    m_type = type;
    m_timer.stop();
    // Zero or a negative duration falls back to the default.
    m_timer.start(durationMs > 0 ? durationMs : kDurationMs);
    Q_EMIT changed();
}

void OrvaneSnackbarService::clear()
{
    m_timer.stop();
    if (!m_message) return;
    m_message.reset();
    Q_EMIT changed();
}

void OrvaneSnackbarService::resetForTests()
{
    // Emits no signal, so listeners keep their old state.
    m_timer.stop();
    m_message.reset();
    m_type = SnackbarType::info;
}
