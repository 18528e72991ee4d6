#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class CallActionButton;
class CallPeerIdentity;
class ProfilePictureWidget;
class QAbstractButton;
class QLabel;
class QStackedLayout;

// The full-window page of a call with one user ("/call/:peerUid"): the
// placeholder without a call, the incoming call, the call in progress with the
// remote and local video and the controls, and the ended call with its reason.
// It shows whatever the call service does for this uid and redraws on every
// change. Leaving it hangs up the call it opened with while that is still in
// progress, and returns a finished call of this uid to idle.
class CallScreen : public QWidget
{
    Q_OBJECT
public:
    enum class View { placeholder, incoming, active, ended };

    explicit CallScreen(qint64 peerUid, QWidget* parent = nullptr);
    ~CallScreen() override;

    qint64 peerUid() const { return m_peerUid; }
    View view() const { return m_view; }
    // The status line of the call in progress ("Calling…", "Connecting…", the duration).
    QString statusText() const;
    QString endReasonText() const;
    // The Close button of the view shown (the placeholder's or the ended call's); null in the other views.
    QAbstractButton* closeButton() const;
    QWidget* localPreview() const { return m_localView; }
    QWidget* remoteVideo() const { return m_remoteView; }

    // The camera picker: the cameras, a sheet, the switch.
    void pickCamera();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildPlaceholder();
    QWidget* buildIncoming();
    QWidget* buildActive();
    QWidget* buildEnded();
    void refresh();
    void refreshActive();
    void layoutActive();
    void dropVideo();
    void close();

    qint64 m_peerUid;
    std::optional<QString> m_openedCallId;
    View m_view = View::placeholder;
    CallPeerIdentity* m_identity = nullptr;
    QStackedLayout* m_views = nullptr;
    QWidget* m_placeholder = nullptr;
    QWidget* m_incoming = nullptr;
    QWidget* m_active = nullptr;
    QWidget* m_ended = nullptr;
    QList<QLabel*> m_nameLabels;
    QList<QLabel*> m_letterAvatars;
    // The call in progress.
    QWidget* m_fallback = nullptr;
    ProfilePictureWidget* m_fallbackPicture = nullptr;
    QWidget* m_shade = nullptr;
    QWidget* m_topBar = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_waiting = nullptr;
    QWidget* m_controls = nullptr;
    CallActionButton* m_mute = nullptr;
    CallActionButton* m_camera = nullptr;
    QPointer<QWidget> m_localView;
    QPointer<QWidget> m_remoteView;
    QTimer m_durationTimer;
    // The ended call.
    QLabel* m_reason = nullptr;
    QAbstractButton* m_placeholderClose = nullptr;
    QAbstractButton* m_endedClose = nullptr;
};
