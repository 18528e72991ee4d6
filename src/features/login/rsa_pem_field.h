#pragma once

#include <QWidget>

class CodeBlock;
class QLabel;
class QPlainTextEdit;

// The optional server-key field of the server dialogs: a multi-line PEM text,
// an error line while the text is not a valid public key, and the key's
// fingerprint while it is. A blank text is valid (no key).
class RsaPemField : public QWidget
{
    Q_OBJECT
public:
    explicit RsaPemField(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    bool isValid() const { return m_valid; }
    QPlainTextEdit* editor() const { return m_edit; }
    QLabel* errorLabel() const { return m_error; }
    // The fingerprint shown, empty when none.
    QString shownFingerprint() const;

    static bool isValidPem(const QString& text);

Q_SIGNALS:
    void validityChanged(bool valid);

private:
    void onChanged();

    QPlainTextEdit* m_edit;
    QLabel* m_error;
    QWidget* m_shaBox;
    QLabel* m_shaCaption;
    CodeBlock* m_sha = nullptr;
    bool m_valid = true;
};
