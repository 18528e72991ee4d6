#pragma once

#include "features/messages/message_theme.h"

#include <QUrl>
#include <QWidget>

#include <optional>

class QVBoxLayout;

// An image written in markdown: loaded at once from a trusted host, else
// replaced by the untrusted-image card until the user asks for this one image.
class MarkdownRemoteImage : public QWidget
{
    Q_OBJECT
public:
    enum class State { Checking, Blocked, Shown };

    MarkdownRemoteImage(const QUrl& uri, const MessageTheme& theme, QWidget* parent = nullptr);

    // A different address starts over: a new trust check, and no forced load.
    void setUri(const QUrl& uri);
    QUrl uri() const { return m_uri; }
    State state() const { return m_state; }
    bool forceLoad() const { return m_forceLoad; }
    QString heroTag();
    QWidget* content() const { return m_content; }
    // The user pressed "Load Image": shows this image here, trusting nothing.
    void loadOnce();
    // Opens the image viewer for this image.
    void openPreview();

Q_SIGNALS:
    void stateChanged(MarkdownRemoteImage::State state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkTrust();
    void rebuild();

    QUrl m_uri;
    MessageTheme m_theme;
    std::optional<bool> m_blocked; // absent while the check runs or when it failed
    bool m_forceLoad = false;
    QString m_heroTag;
    quint64 m_checkGeneration = 0;
    State m_state = State::Checking;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};
