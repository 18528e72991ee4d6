#pragma once

#include <QIcon>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QToolButton;

// One field of the account's password forms: a caption above the line, an
// optional leading symbol, for passwords an eye button that shows or hides
// the text, and the field's error line under it (hidden while empty).
class AccountFormField : public QWidget
{
    Q_OBJECT
public:
    AccountFormField(const QString& caption, const QIcon& leading, bool password, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_line; }
    QLabel* captionLabel() const { return m_caption; }
    QLabel* errorLabel() const { return m_error; }
    // The eye button of a password field; null otherwise.
    QToolButton* revealButton() const { return m_reveal; }
    QString text() const;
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
