#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class KitIcon;
class QLineEdit;
class QToolButton;
class TextController;

// The program's search field: a filled, rounded single-line field with a search
// symbol and, while there is text, a clear button. Edits reach onChanged (after
// the debounce pause when one is given), Enter reaches onSubmitted, and the clear
// button empties the controller and calls onClear.
class OVSearchField : public QWidget
{
    Q_OBJECT
public:
    struct Params {
        QString hint;
        std::function<void(const QString&)> onChanged;
        std::function<void(const QString&)> onSubmitted;
        std::function<void()> onClear;
        std::chrono::milliseconds debounce{0};
        bool autofocus = false;
    };

    OVSearchField(TextController* controller, Params params, QWidget* parent = nullptr);
    ~OVSearchField() override;

    // Moves the field to another controller; the old one is left as it is.
    void setController(TextController* controller);
    TextController* controller() const { return m_controller; }
    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* clearButton() const { return m_clear; }
    bool isClearButtonShown() const;
    bool hasPendingDebounce() const { return m_debounce.isActive(); }
    // The outline now: 0 (none), 1 (enabled) or 1.4 (focused).
    double outlineWidth() const;

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onControllerChanged(const QString& text);
    void onEdited(const QString& text);
    void onReturn();
    void onClearPressed();

    QPointer<TextController> m_controller;
    QMetaObject::Connection m_listener;
    Params m_params;
    QLineEdit* m_edit = nullptr;
    KitIcon* m_searchIcon = nullptr;
    QToolButton* m_clear = nullptr;
    QTimer m_debounce;
    QString m_pendingText;
};
