/*
 * Builds the shared frame of the account's form pages, their submit button and the check of a new
 * password pair. The page constructor lays out the title bar and the scrolling card, and leaves
 * the card's column open for the page to append to, so widgets appear in the order they are added.
 * The submit button moves between idle and busy through setBusy alone. The password check writes
 * its verdict into the two fields and then reads it back from them.
 */
#include "features/account/account_form_page.h"

#include "base/app_localizations.h"
#include "ui/form_field.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/page_title_bar.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

AccountFormPage::AccountFormPage(const QString& title, KitGlyph symbol, QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto* bar = new PageTitleBar(title, PageTitleBar::Back::router, QString(), this);
    m_title = bar->titleLabel();
    m_title->setObjectName(QStringLiteral("accountFormTitle"));
    grid->addWidget(bar, 0, 0);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the host grow with the viewport, which gives the centred card room on both sides;
    // otherwise the host would stay at its own size.
    scroll->setWidgetResizable(true);
    auto* host = new QWidget(scroll);
    auto* centre = new QHBoxLayout(host);
    centre->setContentsMargins(16, 16, 16, 16);
    auto* card = new QFrame(host);
    card->setObjectName(QStringLiteral("accountFormCard"));
    card->setFixedWidth(420);
    m_card = new QVBoxLayout(card);
    m_card->setContentsMargins(24, 24, 24, 24);
    m_card->setSpacing(12);
    centre->addWidget(card, 0, Qt::AlignTop | Qt::AlignHCenter);
    scroll->setWidget(host);
    grid->addWidget(scroll, 1, 0);
    // All spare height goes to the scroll area, so the title bar keeps its own.
    grid->setRowStretch(1, 1);

    auto* icon = new KitIcon(kitGlyphIcon(symbol, KitRole::primary), 48, KitRole::primary, card);
    m_card->addWidget(icon, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title, card);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(22);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    m_card->addWidget(heading);
}

QLabel* AccountFormPage::addExplanation(const QString& text)
{
    // The layout's parent widget is the card, so the label belongs to the card and goes below
    // whatever the column already holds.
    auto* label = new QLabel(text, m_card->parentWidget());
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    label->setPalette(palette);
    m_card->addWidget(label);
    return label;
}

AccountSubmitButton::AccountSubmitButton(const QString& label, QWidget* parent) : QWidget(parent), m_label(label)
{
    setFixedHeight(48);
    auto* stack = new QStackedLayout(this);
    // StackAll keeps the button visible beneath the spinner; the default mode would show just one
    // of the two.
    stack->setStackingMode(QStackedLayout::StackAll);
    m_button = new KitButton(KitButton::Kind::filled, label, false, this);
    m_button->setMinimumHeight(48);
    stack->addWidget(m_button);
    m_spinner = new InlineLoadingIndicator(20, 0, this);
    // The spinner lies over the button, so mouse events have to pass through it.
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();
    stack->addWidget(m_spinner);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (!m_busy) Q_EMIT clicked();
    });
}

void AccountSubmitButton::setBusy(bool busy)
{
    m_busy = busy;
    m_button->setEnabled(!busy);
    // The label is restored from m_label, since the button's own text is emptied while busy.
    m_button->setText(busy ? QString() : m_label);
    m_spinner->setVisible(busy);
    if (busy) m_spinner->raise();
}

bool checkNewPasswordPair(FormField* newPassword, FormField* confirmation)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(newPassword);
    newPassword->setError(newPassword->text().isEmpty() ? l10n.pwdEnterNewPassword() : QString());
    const QString text = confirmation->text();
    // Emptiness is tested before equality, so two empty fields don't count as a match: each gets
    // its own error. With "abc" and "abd" only the confirmation gets one, the mismatch.
    if (text.isEmpty())
        confirmation->setError(l10n.pwdConfirmTheNewPassword());
    else if (text != newPassword->text())
        confirmation->setError(l10n.pwdMismatch());
    else
        confirmation->setError(QString());
    return newPassword->error().isEmpty() && confirmation->error().isEmpty();
}
