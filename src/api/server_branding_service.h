#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

// The server's display name and logo, from its information document.
class ServerBrandingService : public QObject
{
    Q_OBJECT
public:
    static ServerBrandingService& instance();

    std::optional<QString> displayName() const { return m_displayName; }
    std::optional<QString> logoUrl() const { return m_logoUrl; }
    // Only the most recently started refresh changes the values.
    QCoro::Task<void> refresh();

    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    ServerBrandingService() = default;

    std::optional<QString> m_displayName;
    std::optional<QString> m_logoUrl;
    int m_generation = 0;
};
