#pragma once

#include "features/debug/debug_console_frame.h"

#include "api/ov_api_client.h"
#include "ui/plain_overlay_page.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class InlineLoadingIndicator;
class KitButton;
class KitSwitch;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;

// Sends one hand-made request to the current server and shows the address, what went out, the status and the reply.
// A page without a route, pushed over the current one and closed by its back control. Only the last result is kept.
class ApiTestScreen : public PlainOverlayPage
{
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = DebugConsoleFrame::kMaxContentWidth;
    // From this available width on the two cards stand side by side.
    static constexpr int kSideBySideWidth = DebugConsoleFrame::kSideBySideWidth;

    // Pushes the page over the page that holds host; null when host has no page frame.
    static ApiTestScreen* open(QWidget* host);

    // The editor's text as a parameter map: blank text gives an empty map; anything that is not a JSON object
    // gives nothing.
    static std::optional<OvJson> parseRequestBody(const QString& text);
    // JSON text re-encoded with an indent of two spaces; any other text unchanged.
    static QString formatJsonLike(const QString& text);
    static QString requestMethodLabel(OvDebugRequestMethod method);

    // Checks the inputs and sends the request; the result replaces the shown one while the page is open.
    QCoro::Task<> sendRequest();

    // What the page reads afresh from the session at each display and at sending.
    static bool credentialsExist();
    bool tokenUsable() const;

    OvDebugRequestMethod method() const;
    bool isSending() const { return m_sending; }
    bool isSideBySide() const { return m_frame->isSideBySide(); }
    const std::optional<OvDebugRequestResult>& lastResult() const { return m_result; }
    // The shown result: its status line and its sections as (title, text), in order.
    QString statusText() const;
    QList<std::pair<QString, QString>> resultSections() const;

    QLineEdit* endpointField() const { return m_endpoint; }
    QComboBox* methodChoice() const { return m_method; }
    KitSwitch* credentialsSwitch() const { return m_credentials; }
    QLabel* credentialsNote() const { return m_credentialsNote; }
    KitSwitch* tokenSwitch() const { return m_token; }
    QLabel* tokenNote() const { return m_tokenNote; }
    KitSwitch* encryptSwitch() const { return m_encrypt; }
    QLabel* encryptNote() const { return m_encryptNote; }
    QLabel* editorLabel() const { return m_editorLabel; }
    QPlainTextEdit* editor() const { return m_editor; }
    KitButton* sendButton() const { return m_send; }
    QToolButton* backButton() const { return m_frame->backButton(); }
    QLabel* emptyResultLabel() const { return m_noResult; }

Q_SIGNALS:
    void requestFinished();

protected:
    void changeEvent(QEvent* event) override;

private:
    ApiTestScreen();

    QWidget* buildRequestCard();
    QWidget* buildResultCard();
    void refreshControls();
    void setSending(bool sending);
    void showResult();
    void applyColours();

    bool m_sending = false;
    std::optional<OvDebugRequestResult> m_result;

    DebugConsoleFrame* m_frame = nullptr;
    QLineEdit* m_endpoint = nullptr;
    QComboBox* m_method = nullptr;
    KitSwitch* m_credentials = nullptr;
    QLabel* m_credentialsNote = nullptr;
    KitSwitch* m_token = nullptr;
    QLabel* m_tokenNote = nullptr;
    KitSwitch* m_encrypt = nullptr;
    QLabel* m_encryptNote = nullptr;
    QLabel* m_editorLabel = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    KitButton* m_send = nullptr;
    InlineLoadingIndicator* m_spinner = nullptr;
    QLabel* m_noResult = nullptr;
    QLabel* m_status = nullptr;
    QVBoxLayout* m_sections = nullptr;
    QList<std::pair<QString, QTextBrowser*>> m_sectionBoxes;
};
