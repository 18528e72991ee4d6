#pragma once

#include "models/server_info.h"

#include <QFrame>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KitButton;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class RsaPemField;

// The add and edit forms of a saved server. Add checks the address and the
// port rules live; edit changes only the name, the three switches and the
// pinned key (address and ports are shown read-only).
class ServerEditDialog : public QFrame
{
    Q_OBJECT
public:
    enum class Mode { add, edit };

    // What a confirmed form hands back: the entry and the trimmed key text.
    struct Result {
        ServerInfo entry;
        QString key;
    };

    // edit: the entry being edited (its values fill the form).
    ServerEditDialog(Mode mode, const ServerInfo& entry = {}, QWidget* parent = nullptr);

    // Shows the form as a dialog layer; the result of Add or Save, none for
    // Cancel or a dismissal. For edit the key pinned for the entry is looked
    // up and filled in while the key field is still blank.
    static QCoro::Task<std::optional<Result>> show(QWidget* context, Mode mode, ServerInfo entry = {});

    Mode mode() const { return m_mode; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* addressField() const { return m_address; }
    QLineEdit* apiPortField() const { return m_apiPort; }
    QLineEdit* tcpPortField() const { return m_tcpPort; }
    QCheckBox* autoDetectSwitch() const { return m_autoDetect; }
    QCheckBox* httpsSwitch() const { return m_https; }
    QCheckBox* wssSwitch() const { return m_wss; }
    RsaPemField* keyField() const { return m_key; }
    KitButton* confirmButton() const { return m_confirm; }
    KitButton* cancelButton() const { return m_cancel; }
    QString apiPortError() const;
    QString tcpPortError() const;
    QString addressError() const;

    // Runs the confirm button's checks; the result when the form may close.
    std::optional<Result> tryConfirm();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void confirmed(const ServerEditDialog::Result& result);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* labelled(QWidget* field, const QString& label, QLabel** errorOut = nullptr);
    void validate();
    void updateSubtitles();
    void setError(QLabel* label, const QString& text);

    Mode m_mode;
    ServerInfo m_entry;
    QLabel* m_title = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_apiPort = nullptr;
    QLineEdit* m_tcpPort = nullptr;
    QCheckBox* m_autoDetect = nullptr;
    QCheckBox* m_https = nullptr;
    QCheckBox* m_wss = nullptr;
    QLabel* m_httpsNote = nullptr;
    QLabel* m_wssNote = nullptr;
    QLabel* m_apiError = nullptr;
    QLabel* m_tcpError = nullptr;
    QLabel* m_addressError = nullptr;
    RsaPemField* m_key = nullptr;
    KitButton* m_confirm = nullptr;
    KitButton* m_cancel = nullptr;
    bool m_keyValid = true;
};

Q_DECLARE_METATYPE(ServerEditDialog::Result)
