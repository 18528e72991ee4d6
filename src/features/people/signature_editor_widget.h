#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class KitButton;
class QLabel;
class QPlainTextEdit;

// The personal signature of the account page, edited in place. Display mode:
// one tappable row with the signature (or "Create Signature" when it is
// absent or empty). Edit mode: a field of up to three lines with "Cancel" and
// "Save"; "Save" hands the text exactly as typed to onSave and returns to
// display mode at once, without waiting for the owner.
class SignatureEditorWidget : public QWidget
{
    Q_OBJECT
public:
    using SaveCallback = std::function<void(const QString&)>;

    SignatureEditorWidget(const std::optional<QString>& signature, SaveCallback onSave, QWidget* parent = nullptr);

    // The owner's latest signature: shown in display mode at once; the field
    // keeps what was last saved or typed until "Cancel".
    void setSignature(const std::optional<QString>& signature);

    bool isEditing() const { return m_editing; }
    QWidget* displayRow() const { return m_display; }
    QLabel* displayText() const { return m_text; }
    QPlainTextEdit* field() const { return m_field; }
    KitButton* saveButton() const { return m_save; }
    KitButton* cancelButton() const { return m_cancel; }

    void toggleEdit();
    void saveSignature();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyTexts();

    std::optional<QString> m_signature;
    SaveCallback m_onSave;
    bool m_editing = false;
    QWidget* m_editor = nullptr;
    QWidget* m_display = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_editTitle = nullptr;
    QPlainTextEdit* m_field = nullptr;
    KitButton* m_cancel = nullptr;
    KitButton* m_save = nullptr;
};
