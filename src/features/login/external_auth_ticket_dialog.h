#pragma once

#include <QFrame>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KitButton;
class QLabel;
class QPlainTextEdit;

// The dialog where the one-time ticket shown by the authorization page is
// pasted by hand. With an open action it also offers a button that opens the
// authorization page in the system browser.
class ExternalAuthTicketDialog : public QFrame
{
    Q_OBJECT
public:
    using OpenAction = std::function<QCoro::Task<bool>()>;

    explicit ExternalAuthTicketDialog(OpenAction onOpenAuthorizePage = {}, QWidget* parent = nullptr);

    // The trimmed ticket, or none for Cancel or a dismissal.
    static QCoro::Task<std::optional<QString>> show(QWidget* context, OpenAction onOpenAuthorizePage = {});

    QPlainTextEdit* ticketField() const { return m_field; }
    KitButton* continueButton() const { return m_continue; }
    KitButton* cancelButton() const { return m_cancel; }
    KitButton* openButton() const { return m_open; }
    KitButton* pasteButton() const { return m_paste; }
    QLabel* openFailedLabel() const { return m_openFailed; }

    QCoro::Task<void> pasteFromClipboard();
    QCoro::Task<void> openAuthorizePage();

Q_SIGNALS:
    void submitted(const QString& ticket);
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void submit();
    void updateContinue();

    OpenAction m_onOpen;
    QPlainTextEdit* m_field = nullptr;
    KitButton* m_continue = nullptr;
    KitButton* m_cancel = nullptr;
    KitButton* m_open = nullptr;
    KitButton* m_paste = nullptr;
    QLabel* m_openFailed = nullptr;
    bool m_opening = false;
};
