/*
 * Stores the text and emits changed() only for a different value, so a field and its screen can
 * update each other without looping.
 */
#include "ui/text_controller.h"

TextController::TextController(const QString& text, QObject* parent) : QObject(parent), m_text(text) {}

void TextController::setText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    Q_EMIT changed(m_text);
}
