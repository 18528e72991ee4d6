#pragma once

#include <QIcon>
#include <QStringList>
#include <QWidget>

class KitIcon;
class KitSwitch;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

// The input elements of the server-settings editor, one per kind of field.
// Each shows a value and reports the user's edits by signal; setting a value
// from the outside never reports it back. "Interactive" covers the controls
// that change a value with one click (switches, choices): they are disabled
// while a save runs; text inputs become read-only instead.

// A switch row: the title, an optional subtitle under it, the switch at the end.
class ServerSettingSwitchRow : public QWidget
{
    Q_OBJECT
public:
    ServerSettingSwitchRow(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    bool value() const;
    void setValue(bool on);
    void setInteractive(bool interactive);
    KitSwitch* toggle() const { return m_switch; }
    QLabel* titleLabel() const { return m_title; }

Q_SIGNALS:
    void toggled(bool on);

private:
    QLabel* m_title = nullptr;
    KitSwitch* m_switch = nullptr;
};

// A text input with its label above and a help line under it: one line, or
// several (a plain text box) when maxLines is above 1; obscured with "•" for
// secrets.
class ServerSettingTextField : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QString label;
        QIcon icon;
        QString help;
        bool obscured = false;
        int minLines = 1;
        int maxLines = 1;
        bool capitals = false;
        bool monospace = false;
        bool numeric = false;
    };

    explicit ServerSettingTextField(Options options, QWidget* parent = nullptr);

    QString text() const;
    // Leaves the cursor alone when the text is already the same.
    void setText(const QString& text);
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    void setHelp(const QString& help);
    QLabel* helpLabel() const { return m_help; }
    // One of the two is null.
    QLineEdit* lineEdit() const { return m_line; }
    QPlainTextEdit* textEdit() const { return m_box; }

Q_SIGNALS:
    void edited(const QString& text);

private:
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_box = nullptr;
    QLabel* m_help = nullptr;
    bool m_readOnly = false;
};

// A number input with the "Unlimited" switch beside it. While unlimited is on
// the number (-1) is shown disabled.
class ServerSettingUnlimitedField : public QWidget
{
    Q_OBJECT
public:
    ServerSettingUnlimitedField(const QString& label, const QIcon& icon, const QString& unlimitedLabel,
                                QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    bool isUnlimited() const;
    void setUnlimited(bool unlimited);
    void setInteractive(bool interactive);
    void setReadOnly(bool readOnly);
    QLineEdit* lineEdit() const { return m_line; }
    KitSwitch* unlimitedSwitch() const { return m_switch; }

Q_SIGNALS:
    void edited(const QString& text);
    void unlimitedToggled(bool unlimited);

private:
    void syncEnabled();

    QLineEdit* m_line = nullptr;
    KitSwitch* m_switch = nullptr;
    bool m_readOnly = false;
};

// A dropdown of fixed choices. A value outside the choices is kept and shown
// as it is until the user picks one of them.
class ServerSettingChoiceField : public QWidget
{
    Q_OBJECT
public:
    ServerSettingChoiceField(const QString& label, const QIcon& icon, const QString& help, const QStringList& choices,
                             QWidget* parent = nullptr);

    QString value() const { return m_value; }
    void setValue(const QString& value);
    void setInteractive(bool interactive);
    QComboBox* comboBox() const { return m_combo; }

Q_SIGNALS:
    void chosen(const QString& value);

private:
    QComboBox* m_combo = nullptr;
    QStringList m_choices;
    QString m_value;
};

// A single-choice segmented selector of fixed values, no check mark on the
// chosen one. A value outside the segments leaves none chosen.
class ServerSettingSegmentedField : public QWidget
{
    Q_OBJECT
public:
    ServerSettingSegmentedField(const QString& label, const QString& help, const QStringList& segments,
                                QWidget* parent = nullptr);

    QString value() const { return m_value; }
    void setValue(const QString& value);
    void setInteractive(bool interactive);
    QToolButton* segment(const QString& value) const;

Q_SIGNALS:
    void chosen(const QString& value);

private:
    QButtonGroup* m_group = nullptr;
    QStringList m_segments;
    QString m_value;
};

// The platform's shared token: an obscured input and, while a token is
// configured on the server, the check box that clears it.
class ServerSettingTokenField : public QWidget
{
    Q_OBJECT
public:
    ServerSettingTokenField(const QString& label, const QIcon& icon, const QString& clearLabel,
                            QWidget* parent = nullptr);

    ServerSettingTextField* input() const { return m_input; }
    QCheckBox* clearBox() const { return m_clear; }
    // Shows the check box only while a token is configured.
    void setTokenConfigured(bool configured, const QString& help);
    void setClear(bool clear);
    void setReadOnly(bool readOnly);

Q_SIGNALS:
    void edited(const QString& text);
    void clearToggled(bool clear);

private:
    ServerSettingTextField* m_input = nullptr;
    QCheckBox* m_clear = nullptr;
};

// A value the server reports and the editor cannot change: the icon in a
// rounded box, the label, and the value at the end.
class ServerSettingReadOnlyTile : public QWidget
{
    Q_OBJECT
public:
    ServerSettingReadOnlyTile(const QIcon& icon, const QString& label, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QLabel* valueLabel() const { return m_value; }

private:
    QLabel* m_value = nullptr;
};
