#include "features/login/register_form_field.h"

#include "ui/kit_style.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

RegisterFormField::RegisterFormField(const QString& label, KitGlyph glyph, bool obscured, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = new QLabel(label, this);
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    caption->setPalette(captionPalette);
    column->addWidget(caption);

    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText(label);
    m_edit->setMinimumHeight(40);
    m_edit->addAction(kitGlyphIcon(glyph, KitStyle::color(this, KitRole::onSurfaceVariant)),
                      QLineEdit::LeadingPosition);
    if (obscured) m_edit->setEchoMode(QLineEdit::Password);
    column->addWidget(m_edit);

    m_error = new QLabel(this);
    m_error->setWordWrap(true);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::error));
    m_error->setPalette(errorPalette);
    m_error->hide();
    column->addWidget(m_error);

    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        if (m_live) validate();
    });
    connect(m_edit, &QLineEdit::returnPressed, this, &RegisterFormField::submitted);
}

QString RegisterFormField::text() const
{
    return m_edit->text();
}

void RegisterFormField::setText(const QString& text)
{
    m_edit->setText(text);
}

bool RegisterFormField::validate()
{
    m_live = true;
    const QString message = m_rule ? m_rule(m_edit->text()) : QString();
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    return message.isEmpty();
}

QString RegisterFormField::errorText() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}
