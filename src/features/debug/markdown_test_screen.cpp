#include "features/debug/markdown_test_screen.h"

#include "base/app_localizations.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/kit_style.h"
#include "ui/page_title_bar.h"
#include "ui/plain_page_overlay.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMarkdownEditorMinLines = 14;
constexpr int kMarkdownEditorMaxLines = 20;

QLabel* markdownPageLabel(const QString& text, QWidget* parent, bool bold = false, double scale = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(bold);
    if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

QString markdownPageCss(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

} // namespace

QString MarkdownTestScreen::sampleText()
{
    return QStringLiteral("# Markdown Test\n"
                          "\n"
                          "Type **Markdown** here and preview the rendered result.\n"
                          "\n"
                          "- Lists\n"
                          "- `inline code`\n"
                          "- [Links](https://example.com)\n"
                          "\n"
                          "> Quote\n"
                          "\n"
                          "```json\n"
                          "{\n"
                          "  \"hello\": \"Orvane\"\n"
                          "}\n"
                          "```\n");
}

MarkdownTestScreen::MarkdownTestScreen() : m_source(sampleText())
{
    setObjectName(QStringLiteral("markdownTestScreen"));
    setAutoFillBackground(true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new PageTitleBar(l10n.markdownTestTitle(), PageTitleBar::Back::own, l10n.routeBack(), this);
    m_back = bar->backButton();
    m_back->setObjectName(QStringLiteral("markdownTestBack"));
    connect(bar, &PageTitleBar::backClicked, this, &MarkdownTestScreen::closeScreen);
    column->addWidget(bar);

    // The body scrolls as a whole; its content is centred and at most kMaxContentWidth wide.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget();
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(16, 16, 16, 16);
    auto* centre = new QHBoxLayout();
    centre->setSpacing(0);
    rows->addLayout(centre);
    rows->addStretch(1);
    m_content = new QWidget(body);
    m_content->setMaximumWidth(kMaxContentWidth);
    m_cards = new QBoxLayout(QBoxLayout::TopToBottom, m_content);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(16);
    m_cards->addWidget(buildEditorCard(), 1, Qt::AlignTop);
    m_cards->addWidget(buildPreviewCard(), 1, Qt::AlignTop);
    centre->addStretch(0);
    centre->addWidget(m_content, 1);
    centre->addStretch(0);
    m_scroll->setWidget(body);
    column->addWidget(m_scroll, 1);
    m_scroll->viewport()->installEventFilter(this);

    applyColours();
    updatePreview();
}

QWidget* MarkdownTestScreen::buildEditorCard()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* card = new QFrame(m_content);
    card->setObjectName(QStringLiteral("markdownTestEditorCard"));
    m_cardFrames << card;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    layout->addWidget(markdownPageLabel(l10n.markdownTestInput(), card, true, 1.25));
    layout->addWidget(markdownPageLabel(l10n.markdownTestInputIntro(), card));
    m_editor = new QPlainTextEdit(m_source, card);
    m_editor->setObjectName(QStringLiteral("markdownTestEditor"));
    m_editor->setPlaceholderText(l10n.markdownTestHint());
    const int line = QFontMetrics(m_editor->font()).lineSpacing();
    const int chrome = 2 * (m_editor->frameWidth() + qCeil(m_editor->document()->documentMargin()));
    m_editor->setMinimumHeight(kMarkdownEditorMinLines * line + chrome);
    m_editor->setMaximumHeight(kMarkdownEditorMaxLines * line + chrome);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        m_source = m_editor->toPlainText();
        updatePreview();
    });
    layout->addWidget(m_editor);
    return card;
}

QWidget* MarkdownTestScreen::buildPreviewCard()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* card = new QFrame(m_content);
    card->setObjectName(QStringLiteral("markdownTestPreviewCard"));
    m_cardFrames << card;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    layout->addWidget(markdownPageLabel(l10n.markdownTestPreview(), card, true, 1.25));
    layout->addWidget(markdownPageLabel(l10n.markdownTestPreviewIntro(), card));
    m_previewBox = new QFrame(card);
    m_previewBox->setObjectName(QStringLiteral("markdownTestPreviewBox"));
    m_previewLayout = new QVBoxLayout(m_previewBox);
    m_previewLayout->setContentsMargins(16, 16, 16, 16);
    m_empty = markdownPageLabel(l10n.markdownTestEmpty(), m_previewBox);
    m_empty->setObjectName(QStringLiteral("markdownTestEmpty"));
    m_previewLayout->addWidget(m_empty);
    layout->addWidget(m_previewBox);
    return card;
}

MarkdownTestScreen* MarkdownTestScreen::open(QWidget* host)
{
    if (!host) return nullptr;
    QWidget* cover = host;
    if (AppRouter* router = appRouterOf(host); router && router->currentPage()) cover = router->currentPage();
    auto* screen = new MarkdownTestScreen();
    QPointer<MarkdownTestScreen> guarded(screen);
    screen->m_overlay = PlainPageOverlay::install(screen, cover, [guarded] {
        if (guarded) guarded->closeScreen();
    });
    return screen;
}

void MarkdownTestScreen::updatePreview()
{
    const bool blank = m_source.trimmed().isEmpty();
    if (blank) {
        if (m_renderer) {
            m_renderer->hide();
            m_renderer->deleteLater();
            m_renderer = nullptr;
        }
        m_empty->show();
        return;
    }
    m_empty->hide();
    // The renderer gets the untrimmed text and takes the box's full width.
    if (m_renderer) {
        m_renderer->setContent(m_source);
    } else {
        m_renderer = new MarkdownRenderer(m_source, true, false, {}, m_previewBox);
        m_renderer->setObjectName(QStringLiteral("markdownTestRenderer"));
        m_previewLayout->addWidget(m_renderer);
        m_renderer->show();
    }
}

void MarkdownTestScreen::closeScreen()
{
    if (m_closed) return;
    m_closed = true;
    if (m_overlay) m_overlay->release();
    hide();
    deleteLater();
    Q_EMIT closed();
}

bool MarkdownTestScreen::isSideBySide() const
{
    return m_cards->direction() == QBoxLayout::LeftToRight;
}

void MarkdownTestScreen::applyWidth()
{
    // The available width: the scrolled area less its margins, at most the content's maximum.
    const int available = qMin(m_scroll->viewport()->width() - 32, kMaxContentWidth);
    const auto direction = available >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_cards->direction() != direction) m_cards->setDirection(direction);
}

bool MarkdownTestScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) applyWidth();
    return QWidget::eventFilter(watched, event);
}

void MarkdownTestScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColours();
}

void MarkdownTestScreen::applyColours()
{
    const QColor cardColour = KitStyle::color(this, KitRole::surfaceContainerLow);
    for (QFrame* card : std::as_const(m_cardFrames)) {
        const QString sheet = QStringLiteral("QFrame#%1 { background: %2; border-radius: 16px; }")
                                  .arg(card->objectName(), markdownPageCss(cardColour));
        if (card->styleSheet() != sheet) card->setStyleSheet(sheet);
    }
    const QString boxSheet =
        QStringLiteral("QFrame#markdownTestPreviewBox { border: 1px solid %1; border-radius: 12px; }")
            .arg(markdownPageCss(KitStyle::color(this, KitRole::outlineVariant)));
    if (m_previewBox->styleSheet() != boxSheet) m_previewBox->setStyleSheet(boxSheet);
    QPalette palette = m_empty->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_empty->setPalette(palette);
}
