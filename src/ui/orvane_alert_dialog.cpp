/*
 * Puts the icon, the title and the content or message into a scrolling column, with a button row
 * below it that stays in place. The column is built once; the buttons can be replaced through
 * setButtons or setActionWidgets, which both clear the old row first. The size methods measure the
 * column and the row themselves, so they have to follow the margins and spacing the constructor
 * sets.
 */
#include "ui/orvane_alert_dialog.h"

#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

OrvaneAlertDialog::OrvaneAlertDialog(OrvaneAlertTone tone, const QIcon& icon, const QString& title, QWidget* content,
                                     const QString& message, bool selectableMessage, QWidget* parent)
    : QFrame(parent), m_tone(tone)
{
    setObjectName(QStringLiteral("orvaneAlertDialog"));
    setMaximumWidth(kMaxWidth);
    setAttribute(Qt::WA_StyledBackground, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kPadding);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column takes the viewport's width, so labels wrap instead of needing a horizontal bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Unfilled backgrounds let the card painted by paintEvent show through.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    m_column = new QWidget(scroll);
    m_column->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    const QIcon shown =
        !icon.isNull() ? icon : kitGlyphIcon(tone == OrvaneAlertTone::info ? KitGlyph::info : KitGlyph::errorOutline);
    m_icon = new KitIcon(shown, kIconSize, tone == OrvaneAlertTone::info ? KitRole::primary : KitRole::error, m_column);
    column->addWidget(m_icon, 0, Qt::AlignLeft);

    // An empty title builds no label, and titleLabel() stays null.
    if (!title.isEmpty()) {
        m_title = new QLabel(title, m_column);
        m_title->setObjectName(QStringLiteral("orvaneDialogTitle"));
        m_title->setWordWrap(true);
        QFont large = m_title->font();
        large.setPointSizeF(large.pointSizeF() * 1.55);
        m_title->setFont(large);
        column->addWidget(m_title);
    }

    // Given content now belongs to the column and is deleted with it; message is then ignored and
    // messageLabel() stays null.
    if (content) {
        m_content = content;
        content->setParent(m_column);
        column->addWidget(content);
    } else {
        m_message = new QLabel(message, m_column);
        m_message->setObjectName(QStringLiteral("orvaneDialogMessage"));
        m_message->setWordWrap(true);
        m_message->setTextFormat(Qt::PlainText);
        QPalette palette = m_message->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
        m_message->setPalette(palette);
        m_message->setTextInteractionFlags(selectableMessage ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                             : Qt::NoTextInteraction);
        column->addWidget(m_message);
    }
    column->addStretch(1);
    scroll->setWidget(m_column);
    m_column->setAutoFillBackground(false); // setWidget turned it on
    layout->addWidget(scroll, 1);

    m_actions = new QHBoxLayout();
    m_actions->setSpacing(8);
    // The leading stretch pushes the buttons to the far end of the row.
    m_actions->addStretch(1);
    layout->addLayout(m_actions);
}

// deleteLater, because a replacement can be started from the click of one of these very buttons.
// Buttons handed to setActionWidgets are deleted here too, so a later call needs new ones.
void OrvaneAlertDialog::clearButtons()
{
    for (QAbstractButton* button : std::as_const(m_buttons)) {
        m_actions->removeWidget(button);
        button->deleteLater();
    }
    m_buttons.clear();
}

void OrvaneAlertDialog::setButtons(const QList<OrvaneDialogButton>& buttons)
{
    clearButtons();
    for (int i = 0; i < buttons.size(); ++i) {
        const OrvaneDialogButton& spec = buttons.at(i);
        auto* button = new KitButton(spec.isPrimary ? KitButton::Kind::filled : KitButton::Kind::text, spec.label,
                                     spec.isDestructive, this);
        // i is captured by value, so each button keeps its own place in the list as its index.
        connect(button, &QAbstractButton::clicked, this, [this, i] { Q_EMIT actionTriggered(i); });
        m_actions->addWidget(button);
        m_buttons.append(button);
    }
    updateGeometry();
}

// These buttons are not connected to actionTriggered here; they keep the connections they came
// with.
void OrvaneAlertDialog::setActionWidgets(const QList<QAbstractButton*>& buttons)
{
    clearButtons();
    for (QAbstractButton* button : buttons) {
        button->setParent(this);
        m_actions->addWidget(button);
        m_buttons.append(button);
    }
    updateGeometry();
}

// The column is measured instead of the scroll area, whose own hint does not follow wrapped text.
// A width of 480 leaves 432 for the column; a column 200 high and a row 40 high then give 48 + 200
// + 64 = 312, and without buttons 248.
int OrvaneAlertDialog::heightForWidth(int width) const
{
    const int inner = width - 2 * kPadding;
    const int columnHeight = m_column->layout()->hasHeightForWidth() ? m_column->layout()->totalHeightForWidth(inner)
                                                                     : m_column->sizeHint().height();
    const int actionsHeight = m_buttons.isEmpty() ? 0 : m_actions->sizeHint().height() + kPadding;
    return 2 * kPadding + columnHeight + actionsHeight;
}

QSize OrvaneAlertDialog::sizeHint() const
{
    // A button row 300 wide gives 400, one of 410 gives 458, and one of 500 is held to 480.
    const int width = std::max(kMaxWidth - 80, m_actions->sizeHint().width() + 2 * kPadding);
    return {std::min(width, kMaxWidth), heightForWidth(std::min(width, kMaxWidth))};
}

// Static, so another dialog can paint the same card from its own paintEvent; the corners outside
// the curve stay unpainted.
void OrvaneAlertDialog::paintCard(QWidget* widget)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(widget->rect()), kRadius, kRadius);
    painter.fillPath(shape, KitStyle::color(widget, KitRole::surfaceContainerHigh));
}

void OrvaneAlertDialog::paintEvent(QPaintEvent*)
{
    paintCard(this);
}
