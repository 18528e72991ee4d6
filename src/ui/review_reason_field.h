#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TextController;

// The reason a reviewer gives when rejecting a submission: four preset reasons
// as chips above a short free-text field. The caller owns the controller and
// reads it after its dialog closes; the field only edits it. A chip is selected
// exactly when the trimmed text equals its preset in the current locale.
class ReviewReasonField : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxLength = 200;

    explicit ReviewReasonField(TextController* controller, QWidget* parent = nullptr);
    ~ReviewReasonField() override;

    // The preset reasons of the locale, in display order.
    static QStringList presets(const QObject* context);

    QList<QPushButton*> chips() const { return m_chips; }
    QPlainTextEdit* editor() const { return m_edit; }
    QLabel* counter() const { return m_counter; }
    // The index of the selected chip; -1 when none is.
    int selectedPreset() const;

private:
    void applyPreset(int index);
    void onControllerChanged(const QString& text);
    void onEdited();
    void syncChips();

    QPointer<TextController> m_controller;
    QMetaObject::Connection m_listener;
    QStringList m_presets;
    QList<QPushButton*> m_chips;
    QPlainTextEdit* m_edit = nullptr;
    QLabel* m_counter = nullptr;
    bool m_syncing = false;
};
