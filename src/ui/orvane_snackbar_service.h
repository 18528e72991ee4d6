#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

enum class SnackbarType { info, success, error };

// The one transient message line of the window. A new message replaces the
// shown one at once and stays 3 s (or the time it asks for) from its own
// posting; there is no queue.
class OrvaneSnackbarService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 3000;

    static OrvaneSnackbarService& instance();

    void show(const QString& message, SnackbarType type = SnackbarType::info, int durationMs = kDurationMs);
    void showError(const QString& message) { show(message, SnackbarType::error); }
    void showSuccess(const QString& message) { show(message, SnackbarType::success); }
    // Removes the text; notifies only when there was one.
    void clear();

    const std::optional<QString>& message() const { return m_message; }
    SnackbarType type() const { return m_type; }
    const QTimer& timer() const { return m_timer; }

    // Test-only: no message, no timer, the info kind.
    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    OrvaneSnackbarService();

    std::optional<QString> m_message;
    SnackbarType m_type = SnackbarType::info;
    QTimer m_timer;
};
