/*
 * Ties a line edit to a rule: validate runs it, shows its message through setError and turns on
 * re-checking for later edits. Only typing starts such a re-check, because textEdited is not
 * emitted for text set by code.
 */
#include "features/login/register_form_field.h"

#include "ui/kit_style.h"

#include <QLabel>
#include <QLineEdit>

RegisterFormField::RegisterFormField(const QString& label, KitGlyph glyph, bool obscured, QWidget* parent)
    : FormField(label, QIcon(), obscured ? Echo::hidden : Echo::normal, parent)
{
    lineEdit()->setPlaceholderText(label);
    lineEdit()->addAction(kitGlyphIcon(glyph, KitStyle::color(this, KitRole::onSurfaceVariant)),
                          QLineEdit::LeadingPosition);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (m_live) validate();
    });
    connect(lineEdit(), &QLineEdit::returnPressed, this, &RegisterFormField::submitted);
}

bool RegisterFormField::validate()
{
    m_live = true;
    // A field without a rule passes.
    const QString message = m_rule ? m_rule(text()) : QString();
    setError(message);
    return message.isEmpty();
}

QString RegisterFormField::errorText() const
{
    // A label under a hidden parent is not visible either, so the text is then empty too.
    return errorLabel()->isVisible() ? errorLabel()->text() : QString();
}
