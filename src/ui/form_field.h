#pragma once

#include <QIcon>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QToolButton;

// One field of a form: a caption above the line, an optional leading symbol,
// for passwords the hidden text (with an eye button that shows or hides it
// where asked), and the field's error line under it (hidden while empty). An
// edit clears the error of the last check.
class FormField : public QWidget
{
    Q_OBJECT
public:
    enum class Echo { normal, hidden, revealable };

    FormField(const QString& caption, const QIcon& leading, Echo echo, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_line; }
    QLabel* captionLabel() const { return m_caption; }
    QLabel* errorLabel() const { return m_error; }
    // The eye button of a revealable field; null otherwise.
    QToolButton* revealButton() const { return m_reveal; }
    QString text() const;
    void setText(const QString& text);
    bool isObscured() const { return m_obscured; }
    void setObscured(bool obscured);
    // Shows the error under the field; an empty text hides it.
    void setError(const QString& error);
    QString error() const;

private:
    QLabel* m_caption = nullptr;
    QLineEdit* m_line = nullptr;
    QLabel* m_error = nullptr;
    QAction* m_revealAction = nullptr;
    QToolButton* m_reveal = nullptr;
    bool m_obscured = false;
};
