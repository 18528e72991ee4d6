#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class InlineLoadingIndicator;
class KitButton;
class RegisterFormField;

// Registration step three ("/register/step3"): the six-digit activation code
// the server e-mailed, sent as a number; the success page follows.
class RegisterStep3Screen : public QWidget
{
    Q_OBJECT
public:
    explicit RegisterStep3Screen(qint64 uid, QWidget* parent = nullptr);

    RegisterFormField* codeField() const { return m_code; }
    KitButton* submitButton() const { return m_submit; }
    KitButton* previousButton() const { return m_previous; }
    bool isSubmitting() const { return m_submitting; }
    qint64 uid() const { return m_uid; }

    void submit();
    QCoro::Task<void> activate();

private:
    void setSubmitting(bool submitting);

    qint64 m_uid = 0;
    RegisterFormField* m_code = nullptr;
    KitButton* m_submit = nullptr;
    InlineLoadingIndicator* m_spinner = nullptr;
    KitButton* m_previous = nullptr;
    bool m_submitting = false;
};
