/*
 * Stacks a caption, a line edit and an error label in one column. The hidden state lives in
 * m_obscured, and setObscured brings the echo mode and the eye symbol in line with it, both at
 * construction and on a click of the eye. Errors are set from outside through setError, and the
 * user's own editing clears them.
 */
#include "ui/form_field.h"

#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

FormField::FormField(const QString& caption, const QIcon& leading, Echo echo, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_caption = new QLabel(caption, this);
    m_caption->setTextFormat(Qt::PlainText);
    QPalette captionPalette = m_caption->palette();
    captionPalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_caption->setPalette(captionPalette);
    layout->addWidget(m_caption);

    m_line = new QLineEdit(this);
    m_line->setMinimumHeight(40);
    if (!leading.isNull()) m_line->addAction(leading, QLineEdit::LeadingPosition);
    if (echo == Echo::revealable) {
        m_revealAction = m_line->addAction(QIcon(), QLineEdit::TrailingPosition);
        connect(m_revealAction, &QAction::triggered, this, [this] { setObscured(!m_obscured); });
        // addAction returns the action, not the button the line makes for it, so the button is
        // found by its default action; a leading symbol may have a button here too.
        for (QToolButton* button : m_line->findChildren<QToolButton*>()) {
            if (button->defaultAction() == m_revealAction) m_reveal = button;
        }
    }
    // Must follow the creation of the reveal action, whose icon is empty until setObscured gives
    // it one.
    if (echo != Echo::normal) setObscured(true);
    layout->addWidget(m_line);

    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::error));
    m_error->setPalette(errorPalette);
    QFont errorFont = m_error->font();
    errorFont.setPointSizeF(errorFont.pointSizeF() * 0.9);
    m_error->setFont(errorFont);
    m_error->hide();
    layout->addWidget(m_error);
    // textEdited is emitted for the user's edits but not for setText, so filling the field from
    // code leaves a shown error standing.
    connect(m_line, &QLineEdit::textEdited, this, [this] { setError(QString()); });
}

QString FormField::text() const
{
    return m_line->text();
}

void FormField::setText(const QString& text)
{
    m_line->setText(text);
}

void FormField::setObscured(bool obscured)
{
    m_obscured = obscured;
    m_line->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    if (m_revealAction) {
        // The eye is crossed out while the text is hidden.
        m_revealAction->setIcon(
            kitGlyphIcon(obscured ? KitGlyph::visibilityOff : KitGlyph::visibility, KitRole::onSurfaceVariant));
    }
}

void FormField::setError(const QString& error)
{
    m_error->setText(error);
    // A hidden label takes no room in the layout, so the field is taller only while it has an
    // error.
    m_error->setVisible(!error.isEmpty());
}

QString FormField::error() const
{
    return m_error->text();
}
