/*
 * Holds one inset for the whole process and signals it only when the value changes.
 */
#include "ui/keyboard_inset.h"

KeyboardInset& KeyboardInset::instance()
{
    // Created on first use and not deleted, so references stay valid during shutdown.
    static KeyboardInset* inset = new KeyboardInset();
    return *inset;
}

void KeyboardInset::setValue(double value)
{
    if (value == m_value) return;
    m_value = value;
    Q_EMIT changed(value);
}
