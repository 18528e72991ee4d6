#pragma once

#include "ui/kit_glyphs.h"

#include <QString>
#include <QWidget>

class InlineLoadingIndicator;
class KitButton;
class QLabel;
class QVBoxLayout;

// The frame of the account's form pages: the title bar (the router lays its
// back control over its left end), then, centred and scrollable, one card at
// most 420 wide that starts with a 48-point symbol and the heading. The page
// fills the card through cardLayout().
class FormField;

// The new password and its confirmation, checked alike on the reset and change
// pages: both filled in, and the confirmation exactly the new password. Sets
// each field's error line; true when both pass.
bool checkNewPasswordPair(FormField* newPassword, FormField* confirmation);

class AccountFormPage : public QWidget
{
    Q_OBJECT
public:
    AccountFormPage(const QString& title, KitGlyph symbol, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QVBoxLayout* cardLayout() const { return m_card; }

protected:
    // A label in the secondary text colour that wraps.
    QLabel* addExplanation(const QString& text);

private:
    QLabel* m_title = nullptr;
    QVBoxLayout* m_card = nullptr;
};

// A filled submit button, 48 high, that shows a 20-pixel progress circle in
// place of its label while busy (and is disabled then).
class AccountSubmitButton : public QWidget
{
    Q_OBJECT
public:
    AccountSubmitButton(const QString& label, QWidget* parent = nullptr);

    KitButton* button() const { return m_button; }
    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);

Q_SIGNALS:
    void clicked();

private:
    KitButton* m_button = nullptr;
    InlineLoadingIndicator* m_spinner = nullptr;
    QString m_label;
    bool m_busy = false;
};
