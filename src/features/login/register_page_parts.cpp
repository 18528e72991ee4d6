/*
 * Builds the widgets that the registration pages are made of. frame fills a page with an optional
 * title bar and a scroll view, and hands back the card, its column and, on request, the scroll
 * view; the caller then adds the logo, headings and fields to that column. The functions keep no
 * state, and the widgets belong to the page or parent passed in, so callers delete nothing.
 */
#include "features/login/register_page_parts.h"

#include "ui/kit_style.h"
#include "ui/page_title_bar.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

QFrame* RegisterPageParts::frame(QWidget* page, const QString& title, QVBoxLayout** column, QScrollArea** scroll)
{
    page->setProperty("ovRole", QStringLiteral("page"));
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    page->setAttribute(Qt::WA_StyledBackground, true);
    // A grid, not a column: the router's back control sits over the title
    // bar's leading corner.
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Without a title the scroll view takes row 0, with one it takes row 1.
    int row = 0;
    if (!title.isEmpty()) {
        auto* bar = new PageTitleBar(title, PageTitleBar::Back::router, QString(), page);
        bar->setProperty("ovRole", QStringLiteral("appBar"));
        bar->setAttribute(Qt::WA_StyledBackground, true);
        bar->titleLabel()->setObjectName(QStringLiteral("registerTitle"));
        grid->addWidget(bar, row++, 0);
    }

    auto* area = new QScrollArea(page);
    // The content grows with the viewport, which gives the stretches around the card room to
    // centre it; a window too small for the card scrolls instead.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* centre = new QWidget(area);
    auto* centreRow = new QHBoxLayout(centre);
    centreRow->addStretch(1);
    auto* centreColumn = new QVBoxLayout();
    centreColumn->addStretch(1);
    auto* card = new QFrame(centre);
    card->setProperty("ovRole", QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setFixedWidth(kCardWidth);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(24, 24, 24, 24);
    cardColumn->setSpacing(12);
    centreColumn->addWidget(card);
    centreColumn->addStretch(1);
    centreRow->addLayout(centreColumn);
    centreRow->addStretch(1);
    area->setWidget(centre);
    grid->addWidget(area, row, 0);
    grid->setRowStretch(row, 1);
    if (column) *column = cardColumn;
    if (scroll) *scroll = area;
    return card;
}

QLabel* RegisterPageParts::logo(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(64);
    QPixmap source(QStringLiteral(":/assets/logo.png"));
    QPixmap rounded(64, 64);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 64, 64), 16, 16);
    painter.setClipPath(clip);
    if (!source.isNull()) {
        // Scaling until the shorter side fits leaves no gaps: a 200 by 100 source becomes 128 by
        // 64, and its left 64 pixels land in the square.
        painter.drawPixmap(0, 0, source.scaled(64, 64, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    } else {
        // Without the packaged asset: the initial on the primary colour.
        painter.fillRect(QRectF(0, 0, 64, 64), KitStyle::color(parent, KitRole::primary));
        QFont font = painter.font();
        font.setPixelSize(34);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(KitStyle::color(parent, KitRole::onPrimary));
        painter.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("O"));
    }
    // Painting ends before the label takes its copy of the pixmap.
    painter.end();
    label->setPixmap(rounded);
    return label;
}

QLabel* RegisterPageParts::heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setWeight(QFont::Bold);
    // Relative to the label's own font: 10 points become 14.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    label->setFont(font);
    return label;
}

QLabel* RegisterPageParts::muted(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // The colour is looked up once, here, and then stays in the label's palette.
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    label->setPalette(palette);
    return label;
}
