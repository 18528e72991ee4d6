#pragma once

#include "ui/form_field.h"
#include "ui/kit_glyphs.h"

#include <functional>

// One field of the registration forms: a form field with a leading symbol and
// its label as placeholder, whose rule's message shows in the error line. Once
// checked (or from the start with live checking) the rule runs on every edit.
class RegisterFormField : public FormField
{
    Q_OBJECT
public:
    using Rule = std::function<QString(const QString& text)>;

    RegisterFormField(const QString& label, KitGlyph glyph, bool obscured, QWidget* parent = nullptr);

    void setRule(Rule rule) { m_rule = std::move(rule); }
    void setLiveChecking(bool live) { m_live = live; }

    // Runs the rule and shows its message; true when the text passes.
    bool validate();
    QString errorText() const;

Q_SIGNALS:
    void submitted();

private:
    Rule m_rule;
    bool m_live = false;
};
