#pragma once

#include "ui/poppable_layer.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class FormField;
class KitButton;
class KitSwitch;
class PlainPageOverlay;
class QPlainTextEdit;
class QToolButton;
class RoutePageCompleter;

// Creates a group from a name, an introduction, a join hint and the two join
// switches. It has no route: open() lays it over the window and completes with
// true after a creation, false when the page is left otherwise.
class GroupCreateScreen : public QWidget, public PoppableLayer
{
    Q_OBJECT
public:
    explicit GroupCreateScreen(QWidget* parent = nullptr);
    ~GroupCreateScreen() override;

    // Shows the page over context's window and waits for it to close.
    static QCoro::Task<bool> open(QWidget* context);

    // The button's action: checks the name against the server's bounds, then creates.
    QCoro::Task<> create();
    // Closes the page with created as its result.
    void closeWith(bool created);
    bool popWith(const QVariant& result) override;

    bool isCreating() const { return m_creating; }
    FormField* nameField() const { return m_name; }
    QPlainTextEdit* introductionEdit() const { return m_introduction; }
    FormField* hintField() const { return m_hint; }
    KitSwitch* directJoinSwitch() const { return m_directJoin; }
    KitSwitch* reviewSwitch() const { return m_review; }
    KitButton* createButton() const { return m_create; }
    QToolButton* closeButton() const { return m_close; }

Q_SIGNALS:
    // A creation attempt settled without closing the page (a refusal or an error).
    void createSettled();

private:
    void showMessage(const QString& message);
    void refreshButton();

    QPointer<PlainPageOverlay> m_overlay;
    std::shared_ptr<RoutePageCompleter> m_completer;
    std::shared_ptr<bool> m_result;
    bool m_closed = false;
    bool m_creating = false;
    FormField* m_name = nullptr;
    QPlainTextEdit* m_introduction = nullptr;
    FormField* m_hint = nullptr;
    KitSwitch* m_directJoin = nullptr;
    KitSwitch* m_review = nullptr;
    KitButton* m_create = nullptr;
    QWidget* m_spinner = nullptr;
    QToolButton* m_close = nullptr;
};
