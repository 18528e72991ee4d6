#pragma once

#include <QFrame>

#include <qcoro/qcorotask.h>

#include <optional>

class AppLocalizations;
class KitButton;
class QLineEdit;

// The custom size of automatic file previews: one digits-only field in MiB,
// Cancel and Confirm. Confirm (or Enter) closes only when the text reads as
// a whole number; anything else leaves the dialog open with the text as it is.
class PreviewLimitDialog : public QFrame
{
    Q_OBJECT
public:
    // The largest limit taken from the dialog: 1 TiB, so that the size in bytes
    // stays far inside 64 bits wherever it is compared.
    static constexpr qint64 kMaxMiB = 1048576;

    PreviewLimitDialog(qint64 current, const AppLocalizations& l10n, QWidget* parent = nullptr);

    // Shows the dialog over the context's window: the confirmed number (already
    // within the allowed range), none for Cancel, a click outside or Escape.
    static QCoro::Task<std::optional<qint64>> ask(QWidget* context, qint64 current);

    // The field's text as a limit: digits only, read as a 64-bit whole number
    // and brought down to kMaxMiB; none for anything else.
    static std::optional<qint64> parseLimit(const QString& text);

    QSize sizeHint() const override;

    QLineEdit* field() const { return m_field; }
    KitButton* cancelButton() const { return m_cancel; }
    KitButton* confirmButton() const { return m_confirm; }

public Q_SLOTS:
    void submit();

Q_SIGNALS:
    void submitted(qint64 mebibytes);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_field = nullptr;
    KitButton* m_cancel = nullptr;
    KitButton* m_confirm = nullptr;
};
