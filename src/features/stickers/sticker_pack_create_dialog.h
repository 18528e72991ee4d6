#pragma once

#include <QFrame>

#include <qcoro/qcorotask.h>

#include <optional>

class FormField;
class KitButton;
class QLabel;

// What the create dialog hands back: the three fields, trimmed, possibly empty.
struct StickerPackDraft {
    QString name;
    QString prefix;
    QString description;
};

// The dialog that names a new sticker pack: Name (focused first), Prefix with
// its rule under it, and Description, whose Enter equals Create. The server
// judges the values; the dialog only trims them.
class StickerPackCreateDialog : public QFrame
{
    Q_OBJECT
public:
    explicit StickerPackCreateDialog(QWidget* parent = nullptr);

    // Shows the dialog over the context's window; Cancel, a click outside or
    // Escape give none.
    static QCoro::Task<std::optional<StickerPackDraft>> ask(QWidget* context);

    StickerPackDraft draft() const;
    FormField* nameField() const { return m_name; }
    FormField* prefixField() const { return m_prefix; }
    FormField* descriptionField() const { return m_description; }
    QLabel* prefixHelp() const { return m_prefixHelp; }
    KitButton* cancelButton() const { return m_cancel; }
    KitButton* createButton() const { return m_create; }

Q_SIGNALS:
    void submitted();
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    FormField* m_name = nullptr;
    FormField* m_prefix = nullptr;
    FormField* m_description = nullptr;
    QLabel* m_prefixHelp = nullptr;
    KitButton* m_cancel = nullptr;
    KitButton* m_create = nullptr;
};
