#pragma once

#include <QFrame>
#include <QIcon>

#include <qcoro/qcorotask.h>

#include <optional>

class KitButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// A one-field text prompt: the title, one field (single-line for maxLines 1,
// else multi-line), Cancel and Confirm. Confirm (and Enter in a single-line
// field) returns the trimmed text; an empty one only when allowEmpty.
class TextEntryDialog : public QFrame
{
    Q_OBJECT
public:
    struct Params {
        QString title;
        QString hint;
        QString cancelLabel;
        QString confirmLabel;
        QIcon icon;
        QString initialText;
        int maxLines = 1;
        bool allowEmpty = false;
    };

    explicit TextEntryDialog(Params params, QWidget* parent = nullptr);

    // Shows the prompt over the context's window; a click outside or Cancel
    // gives none.
    static QCoro::Task<std::optional<QString>> ask(QWidget* context, Params params);

    const Params& params() const { return m_params; }
    QString text() const;
    QLineEdit* lineEdit() const { return m_line; }
    QPlainTextEdit* textEdit() const { return m_multi; }
    KitButton* cancelButton() const { return m_cancel; }
    KitButton* confirmButton() const { return m_confirm; }

public Q_SLOTS:
    void submit();

Q_SIGNALS:
    void submitted(const QString& text);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Params m_params;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    KitButton* m_cancel = nullptr;
    KitButton* m_confirm = nullptr;
};
