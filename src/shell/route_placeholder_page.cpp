/*
 * Builds a page of one centred line with an optional back control, and keeps its texts in step
 * with the language. The constructor creates the control hidden; setBackAction stores the action
 * and shows it. refreshBackButton sets the texts and the icon again, and runs when the action is
 * set, when the palette or the language changes and on each show.
 */
#include "shell/route_placeholder_page.h"

#include "base/app_localizations.h"
#include "ui/kit_glyphs.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

RoutePlaceholderPage::RoutePlaceholderPage(const QString& text, QWidget* parent) : QWidget(parent)
{
    setProperty("ovRole", QStringLiteral("page"));
    // Without this attribute a QWidget subclass does not draw the background a style sheet gives
    // it.
    setAttribute(Qt::WA_StyledBackground, true);
    // Takes the keyboard when shown, so Esc and Backspace reach the router.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    top->setContentsMargins(0, 0, 0, 0);
    m_back = makeBackButton(this);
    m_back->hide();
    // The action is read at click time, so it can be set or replaced after construction.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_backAction) m_backAction();
    });
    top->addWidget(m_back);
    top->addStretch();
    layout->addLayout(top);
    m_label = new QLabel(text, this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    QPalette palette = m_label->palette();
    // Gives the window text role the same muted colour, for drawing that uses this role instead of
    // the label's foreground role.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    m_label->setPalette(palette);
    layout->addWidget(m_label, 1);
    // Keeps the text centred in the page, not below the back control.
    layout->addSpacing(40);
}

RoutePlaceholderPage* RoutePlaceholderPage::notAvailableYet(const QString& screenName, QWidget* parent)
{
    auto* page = new RoutePlaceholderPage(AppLocalizations::forContext(parent).routeNotAvailableYet(), parent);
    page->m_screenName = screenName;
    page->setObjectName(QStringLiteral("notAvailableYet"));
    return page;
}

QIcon RoutePlaceholderPage::backIcon()
{
    // Coloured when painted, so a theme switch recolours it.
    return kitGlyphIcon(KitGlyph::chevronLeft, KitRole::onSurface);
}

QToolButton* RoutePlaceholderPage::makeBackButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("routeBackButton"));
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    button->setIconSize(QSize(24, 24));
    const AppLocalizations& l10n = AppLocalizations::forContext(parent);
    button->setToolTip(l10n.routeBack());
    button->setAccessibleName(l10n.routeBack());
    button->setIcon(backIcon());
    return button;
}

QString RoutePlaceholderPage::text() const
{
    return m_label->text();
}

void RoutePlaceholderPage::setBackAction(std::function<void()> back)
{
    m_backAction = std::move(back);
    // An empty function hides the control again.
    m_back->setVisible(bool(m_backAction));
    refreshBackButton();
}

void RoutePlaceholderPage::refreshBackButton()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_back->setToolTip(l10n.routeBack());
    m_back->setAccessibleName(l10n.routeBack());
    m_back->setIcon(backIcon());
    if (!m_screenName.isEmpty()) m_label->setText(l10n.routeNotAvailableYet());
}

void RoutePlaceholderPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Tooltip and accessible name are stored strings, so a language switch on a visible page needs
    // them set anew.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) refreshBackButton();
}

void RoutePlaceholderPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The language scope is known once the page sits in the window.
    refreshBackButton();
    QWidget* focused = QApplication::focusWidget();
    // Takes the focus only when no visible widget has it, so showing the page does not pull the
    // cursor out of a field in use.
    if (!focused || !focused->isVisible()) setFocus(Qt::OtherFocusReason);
}
