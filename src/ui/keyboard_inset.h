#pragma once

#include <QObject>

// How much of the window's bottom an on-screen keyboard covers, in logical
// pixels; the root view adds it to the bottom inset of the screens.
class KeyboardInset : public QObject
{
    Q_OBJECT
public:
    static KeyboardInset& instance();

    double value() const { return m_value; }
    void setValue(double value);

Q_SIGNALS:
    void changed(double value);

private:
    KeyboardInset() = default;
    double m_value = 0.0;
};
