#pragma once

#include <QFrame>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KitButton;
class QLabel;
class QPlainTextEdit;

// The edit dialog of a connection list: a title, a multi-line field that grows
// up to maxLines, an optional reset button, Cancel and Confirm. Confirm runs the
// check first: when it names a problem the dialog stays open with the text as
// typed and shows the problem under the field.
class ConnectionListDialog : public QFrame
{
    Q_OBJECT
public:
    struct Params {
        QString title;
        QString hint;
        QString initialText;
        int maxLines = 6;
        bool focusAtStart = false;
        QString resetLabel; // empty: no reset button
        QString cancelLabel;
        QString confirmLabel;
        // The problem with the text, or empty when it can be saved.
        std::function<QString(const QString& text)> check;
    };
    struct Result {
        bool reset = false;
        QString text;
    };

    explicit ConnectionListDialog(Params params, QWidget* parent = nullptr);

    // Shows the dialog over the context's window; none for Cancel, Escape or a
    // click beside it.
    static QCoro::Task<std::optional<Result>> ask(QWidget* context, Params params);

    QPlainTextEdit* textEdit() const { return m_edit; }
    QLabel* problemLabel() const { return m_problem; }
    KitButton* resetButton() const { return m_reset; }
    KitButton* cancelButton() const { return m_cancel; }
    KitButton* confirmButton() const { return m_confirm; }

public Q_SLOTS:
    void confirm();

Q_SIGNALS:
    void confirmed(const QString& text);
    void resetChosen();
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _fitHeight();

    Params m_params;
    QPlainTextEdit* m_edit = nullptr;
    QLabel* m_problem = nullptr;
    KitButton* m_reset = nullptr;
    KitButton* m_cancel = nullptr;
    KitButton* m_confirm = nullptr;
};
