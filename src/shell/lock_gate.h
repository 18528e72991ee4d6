#pragma once

#include "shell/lock_screen.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// Decides, for the whole window below the title bar, whether the protected
// content or the lock screen is shown, following LockService. Locking replaces
// the content with the lock screen at once (the content and everything opened
// on it is disposed); unlocking builds the content anew through the factory and
// fades it in over the lock screen (150 ms unless set otherwise).
class LockGate : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char* kContentKey = "lock-content";
    using ContentFactory = std::function<QWidget*(QWidget* parent)>;

    explicit LockGate(ContentFactory buildContent, QWidget* parent = nullptr);

    // The switch back to the content; zero for no fade (reduced motion).
    void setFadeDuration(int milliseconds) { m_fadeMs = milliseconds; }
    int fadeDuration() const { return m_fadeMs; }

    // What is shown now: the content or the lock screen (never both once a fade ended).
    QWidget* content() const { return m_content; }
    LockScreen* lockScreen() const { return m_lockScreen; }
    bool isFading() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void dispose(QWidget* widget);
    void startFade(const QPixmap& outgoing);

    ContentFactory m_buildContent;
    QPointer<QWidget> m_content;
    QPointer<LockScreen> m_lockScreen;
    QPointer<QWidget> m_fadeLayer;
    int m_fadeMs = 150;
};
