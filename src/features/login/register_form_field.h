#pragma once

#include "ui/kit_glyphs.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

// One field of the registration forms: its label above, the input with a
// leading symbol, and the rule's message below it in the error colour. Once
// checked (or from the start with live checking) the rule runs on every edit.
class RegisterFormField : public QWidget
{
    Q_OBJECT
public:
    using Rule = std::function<QString(const QString& text)>;

    RegisterFormField(const QString& label, KitGlyph glyph, bool obscured, QWidget* parent = nullptr);

    QLineEdit* edit() const { return m_edit; }
    QLabel* errorLabel() const { return m_error; }
    QString text() const;
    void setText(const QString& text);
    void setRule(Rule rule) { m_rule = std::move(rule); }
    void setLiveChecking(bool live) { m_live = live; }

    // Runs the rule and shows its message; true when the text passes.
    bool validate();
    QString errorText() const;

Q_SIGNALS:
    void submitted();

private:
    QLineEdit* m_edit = nullptr;
    QLabel* m_error = nullptr;
    Rule m_rule;
    bool m_live = false;
};
