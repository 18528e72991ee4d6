#pragma once

#include "ui/empty_state.h"
#include "ui/ov_search_field.h"

#include <QIcon>
#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class KitButton;
class KitIcon;
class PageTitleBar;
class QLabel;
class TextController;

// The frame of an administration page: a title bar with trailing actions, the
// body centred and never wider than maxContentWidth, an optional bottom bar and
// an optional floating button in the bottom right corner.
class AdminPageScaffold : public QWidget
{
    Q_OBJECT
public:
    struct Params {
        QString title;
        QWidget* body = nullptr; // taken over
        int maxContentWidth = 960;
        QList<QWidget*> actions; // taken over
        QWidget* bottomBar = nullptr;
        QWidget* floatingButton = nullptr;
        // A page laid over another without a route brings its own back button
        // (titleBar()->backClicked()); backText is its tooltip.
        bool ownBack = false;
        QString backText;
    };

    explicit AdminPageScaffold(Params params, QWidget* parent = nullptr);

    PageTitleBar* titleBar() const { return m_titleBar; }
    QWidget* body() const { return m_body; }
    QWidget* bottomBar() const { return m_bottomBar; }
    QWidget* floatingButton() const { return m_floating; }
    int maxContentWidth() const { return m_maxWidth; }
    // Puts another view in the body's place; the old one is deleted.
    void setBody(QWidget* body);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeFloatingButton();

    PageTitleBar* m_titleBar = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_bottomBar = nullptr;
    QWidget* m_floating = nullptr;
    int m_maxWidth;
};

// The placeholder of an empty administration list: the icon and the message,
// filling the space it is given so a pull-to-refresh around it still reacts.
class AdminEmptyState : public EmptyState
{
    Q_OBJECT
public:
    AdminEmptyState(const QString& message, const QIcon& icon, QWidget* parent = nullptr);
};

// The placeholder of a failed administration load: the error symbol, the
// message and a tonal "Retry" button that calls onRetry.
class AdminErrorState : public EmptyState
{
    Q_OBJECT
public:
    AdminErrorState(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);

    KitButton* retryButton() const;
};

// The search or filter field of an administration page, on the screen's own
// controller. Edits reach onChanged; the clear button (tooltip "Cancel", shown
// only while there is text) empties the controller and delivers "" to onChanged.
class AdminSearchField : public OVSearchField
{
    Q_OBJECT
public:
    struct Options {
        QString hint;
        std::function<void(const QString&)> onChanged;
        std::function<void(const QString&)> onSubmitted;
        bool numeric = false; // ask for a number keyboard
    };

    AdminSearchField(TextController* controller, Options options, QWidget* parent = nullptr);
};

// The heading block at the top of an administration page: the icon in a
// rounded primary-container square, the bold title and a muted subtitle.
class AdminSectionHeader : public QWidget
{
    Q_OBJECT
public:
    AdminSectionHeader(const QIcon& icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};

struct AdminConfirmOptions {
    QWidget* content = nullptr; // shown instead of the message; the dialog takes it
    bool destructive = false;
};

// Asks a yes/no question with "Cancel" and the confirm button. True only when
// the confirm button was pressed; Cancel, Escape and a tap outside give false.
QCoro::Task<bool> showAdminConfirmDialog(QWidget* context, QString title, QString message, QString confirmLabel,
                                         QIcon icon, AdminConfirmOptions options = {});
