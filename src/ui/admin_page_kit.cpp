/*
 * Builds the shared parts of admin pages, from the page frame and its placeholders to a confirm
 * dialog. The frame stacks title bar, centred body column and optional bottom bar in a layout,
 * while the floating button lies outside it and is positioned by hand on every resize. The
 * placeholders and the search field mainly prepare parameters for their base classes. The dialog
 * is a coroutine that reduces the user's answer to true or false.
 */
#include "ui/admin_page_kit.h"

#include "base/app_localizations.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/page_title_bar.h"
#include "ui/text_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kAdminFloatingMargin = 16;
constexpr int kAdminHeaderSquare = 44;
constexpr int kAdminPlaceholderMinWidth = 320;

const AppLocalizations& adminKitL10n(const QObject* context)
{
    return AppLocalizations::forContext(context);
}

// Holds one column, as wide as the row up to the maximum, centred.
class AdminCentredRow final : public QWidget
{
public:
    // Children are placed by resizeEvent() rather than by a layout, so one added later keeps its
    // geometry until the next resize.
    AdminCentredRow(int maxWidth, QWidget* parent) : QWidget(parent), m_maxWidth(maxWidth)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // With a row of 1000 and a maximum of 600 the column gets 600 at x = 200; a row of 400
        // gives it all 400 at x = 0.
        const int columnWidth = std::min(width(), m_maxWidth);
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            child->setGeometry((width() - columnWidth) / 2, 0, columnWidth, height());
    }

private:
    int m_maxWidth;
};

} // namespace

// ------------------------------------------------------------------ frame

AdminPageScaffold::AdminPageScaffold(Params params, QWidget* parent)
    : QWidget(parent), m_maxWidth(params.maxContentWidth)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_titleBar = new PageTitleBar(params.title, params.ownBack ? PageTitleBar::Back::own : PageTitleBar::Back::router,
                                  params.backText, this);
    for (QWidget* action : params.actions)
        m_titleBar->addTrailing(action);
    layout->addWidget(m_titleBar);

    // The body sits in a column no wider than the maximum, centred in the page.
    auto* row = new AdminCentredRow(m_maxWidth, this);
    row->setObjectName(QStringLiteral("adminPageRow"));
    m_column = new QWidget(row);
    m_column->setObjectName(QStringLiteral("adminPageColumn"));
    auto* columnLayout = new QVBoxLayout(m_column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    layout->addWidget(row, 1);
    // A page without a body gets an empty widget, since setBody() dereferences its argument.
    setBody(params.body ? params.body : new QWidget());

    if (params.bottomBar) {
        m_bottomBar = params.bottomBar;
        m_bottomBar->setParent(this);
        layout->addWidget(m_bottomBar);
    }
    if (params.floatingButton) {
        // The button stays out of the layout so that it can overlap the body; raise() keeps it
        // above its siblings.
        m_floating = params.floatingButton;
        m_floating->setParent(this);
        m_floating->raise();
        placeFloatingButton();
    }
}

void AdminPageScaffold::setBody(QWidget* body)
{
    // Passing the current body again must stop here, or it would be scheduled for deletion below
    // while still in use.
    if (body == m_body) return;
    QWidget* old = m_body;
    m_body = body;
    body->setParent(m_column);
    m_column->layout()->addWidget(body);
    // setParent() hides a widget, so without this call a body swapped into a visible page could
    // stay invisible.
    body->show();
    // Deletion waits for the event loop, so the swap may be requested from a slot of the old body
    // itself.
    if (old) old->deleteLater();
    if (m_floating) m_floating->raise();
}

void AdminPageScaffold::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeFloatingButton();
}

void AdminPageScaffold::placeFloatingButton()
{
    if (!m_floating) return;
    const QSize size = m_floating->sizeHint().expandedTo(m_floating->minimumSize());
    const int bottom = height() - (m_bottomBar ? m_bottomBar->height() : 0);
    // In a page 800 high with a bar of 56, a button 48 high gets its top at 800 - 56 - 48 - 16 =
    // 680.
    m_floating->setGeometry(width() - size.width() - kAdminFloatingMargin,
                            bottom - size.height() - kAdminFloatingMargin, size.width(), size.height());
}

// ----------------------------------------------------------- placeholders

AdminEmptyState::AdminEmptyState(const QString& message, const QIcon& icon, QWidget* parent)
    : EmptyState({icon, message, QString(), nullptr, false, true}, parent)
{
    // Inside a pull-to-refresh the placeholder is laid out before it has a
    // width; a floor keeps its title from wrapping word by word.
    content()->setMinimumWidth(kAdminPlaceholderMinWidth);
}

namespace {

// The context is passed in because the error state calls this before its own base class is
// constructed. An empty onRetry is accepted and makes a click do nothing.
KitButton* adminRetryButton(const QObject* context, std::function<void()> onRetry)
{
    auto* button = new KitButton(KitButton::Kind::tonal, adminKitL10n(context).adminRetry());
    button->setObjectName(QStringLiteral("adminRetry"));
    button->setLeadingIcon(kitGlyphIcon(KitGlyph::refresh));
    QObject::connect(button, &KitButton::clicked, button, [onRetry = std::move(onRetry)] {
        if (onRetry) onRetry();
    });
    return button;
}

} // namespace

AdminErrorState::AdminErrorState(const QString& message, std::function<void()> onRetry, QWidget* parent)
    : EmptyState({kitGlyphIcon(KitGlyph::errorOutline), message, QString(),
                  adminRetryButton(parent, std::move(onRetry)), false, true},
                 parent)
{
    content()->setMinimumWidth(kAdminPlaceholderMinWidth);
}

KitButton* AdminErrorState::retryButton() const
{
    // The cast gives null if the action is not a KitButton.
    return qobject_cast<KitButton*>(action());
}

// ------------------------------------------------------------ search field

namespace {

OVSearchField::Params adminSearchParams(AdminSearchField::Options options)
{
    OVSearchField::Params params;
    params.hint = options.hint;
    // Copied, not moved, because onClear below needs the same callback.
    params.onChanged = options.onChanged;
    params.onSubmitted = std::move(options.onSubmitted);
    // The clear button empties the controller first; the list then hears "".
    params.onClear = [onChanged = std::move(options.onChanged)] {
        if (onChanged) onChanged(QString());
    };
    params.autofocus = false;
    return params;
}

} // namespace

// The options are copied into adminSearchParams(), so the moves in there leave this object intact
// for the numeric test below.
AdminSearchField::AdminSearchField(TextController* controller, Options options, QWidget* parent)
    : OVSearchField(controller, adminSearchParams(options), parent)
{
    clearButton()->setToolTip(adminKitL10n(parent).kitDialogCancel());
    // This is a hint to input methods; a hardware keyboard can still enter other characters, so
    // the text need not be digits.
    if (options.numeric) lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
}

// ----------------------------------------------------------- section header

AdminSectionHeader::AdminSectionHeader(const QIcon& icon, const QString& title, const QString& subtitle,
                                       QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto* square = new QWidget(this);
    square->setObjectName(QStringLiteral("adminHeaderSquare"));
    square->setFixedSize(kAdminHeaderSquare, kAdminHeaderSquare);
    // Lets the plain widget draw the background that the sheet below sets.
    square->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background off the icon inside, which a rule without a selector
    // would also reach.
    square->setStyleSheet(QStringLiteral("#adminHeaderSquare { background: %1; border-radius: 14px; }")
                              .arg(KitStyle::color(this, KitRole::primaryContainer).name()));
    auto* squareLayout = new QHBoxLayout(square);
    squareLayout->setContentsMargins(0, 0, 0, 0);
    squareLayout->addWidget(new KitIcon(icon, 24, KitRole::onPrimaryContainer, square), 0, Qt::AlignCenter);
    row->addWidget(square, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_title = new QLabel(title, this);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    // Scaling keeps the title in proportion to the inherited font: 10 pt becomes 13.5 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    column->addWidget(m_title);
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setWordWrap(true);
    QPalette palette = m_subtitle->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_subtitle->setPalette(palette);
    column->addWidget(m_subtitle);
    row->addLayout(column, 1);
}

// ---------------------------------------------------------- confirm dialog

QCoro::Task<bool> showAdminConfirmDialog(QWidget* context, QString title, QString message, QString confirmLabel,
                                         QIcon icon, AdminConfirmOptions options)
{
    // Strings, icon and options are by-value parameters, so the coroutine keeps its own copies
    // while it is suspended; `context` is a bare pointer and is not used here after the await.
    OrvaneDialogOptions<bool> dialog;
    dialog.content = options.content;
    dialog.icon = icon;
    dialog.actions = {
        OrvaneDialogAction<bool>{adminKitL10n(context).kitDialogCancel(), std::nullopt, false, false},
        OrvaneDialogAction<bool>{confirmLabel, true, true, options.destructive},
    };
    // The task is made before the await: GCC 12 mishandles temporaries inside co_await.
    QCoro::Task<std::optional<bool>> shown = showOrvaneInfoDialog<bool>(context, message, title, std::move(dialog));
    const std::optional<bool> answer = co_await std::move(shown);
    // Cancel carries nullopt, which value_or() turns into false; of the two actions only the
    // confirm one carries true.
    co_return answer.value_or(false);
}
