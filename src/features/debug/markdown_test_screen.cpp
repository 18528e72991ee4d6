/*
 * Keeps a Markdown editor and a rendered preview in step on one page. An edit copies the editor's
 * text into m_source, and updatePreview() then shows either a renderer fed with that text or a
 * label for empty input. The constructor has to build the frame first, then both cards, and only
 * then apply colours and fill the preview, because each step uses widgets made by the one before.
 */
#include "features/debug/markdown_test_screen.h"

#include "base/app_localizations.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/kit_style.h"
#include "ui/page_title_bar.h"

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

// Height limits of the editor in text lines, turned into pixels with the editor's own font.
constexpr int kMarkdownEditorMinLines = 14;
constexpr int kMarkdownEditorMaxLines = 20;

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

// The source is set before the body runs, because the editor card takes its first text from it.
// The sample is not blank, so the first preview creates a renderer.
MarkdownTestScreen::MarkdownTestScreen() : m_source(sampleText())
{
    setObjectName(QStringLiteral("markdownTestScreen"));
    setAutoFillBackground(true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    m_frame = new DebugConsoleFrame(this, l10n.markdownTestTitle(), QStringLiteral("markdownTestBack"),
                                    [this] { closePage(); });
    // The editor card is added to the frame before the preview card.
    buildEditorCard();
    buildPreviewCard();

    applyColours();
    updatePreview();
}

QWidget* MarkdownTestScreen::buildEditorCard()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QVBoxLayout* layout = m_frame->addCard(QStringLiteral("markdownTestEditorCard"));
    // addCard() returns only the card's layout; the card itself is reached as the layout's parent
    // and becomes the parent of the widgets below.
    QWidget* card = layout->parentWidget();
    layout->addWidget(DebugConsoleFrame::label(l10n.markdownTestInput(), card, true, 1.25));
    layout->addWidget(DebugConsoleFrame::label(l10n.markdownTestInputIntro(), card));
    m_editor = new QPlainTextEdit(m_source, card);
    m_editor->setObjectName(QStringLiteral("markdownTestEditor"));
    m_editor->setPlaceholderText(l10n.markdownTestHint());
    const int line = QFontMetrics(m_editor->font()).lineSpacing();
    // The frame and the document margin count twice, for top and bottom, and the fractional margin
    // is rounded up so the last line is not cut. With a frame of 1, a margin of 4 and lines of 16
    // pixels this is 10, and the editor stays between 234 and 330 high.
    const int chrome = 2 * (m_editor->frameWidth() + qCeil(m_editor->document()->documentMargin()));
    m_editor->setMinimumHeight(kMarkdownEditorMinLines * line + chrome);
    m_editor->setMaximumHeight(kMarkdownEditorMaxLines * line + chrome);
    // The starting text was set before this connection and raises no call here, so the constructor
    // fills the first preview itself.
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
    QVBoxLayout* layout = m_frame->addCard(QStringLiteral("markdownTestPreviewCard"));
    QWidget* card = layout->parentWidget();
    layout->addWidget(DebugConsoleFrame::label(l10n.markdownTestPreview(), card, true, 1.25));
    layout->addWidget(DebugConsoleFrame::label(l10n.markdownTestPreviewIntro(), card));
    m_previewBox = new QFrame(card);
    m_previewBox->setObjectName(QStringLiteral("markdownTestPreviewBox"));
    m_previewLayout = new QVBoxLayout(m_previewBox);
    m_previewLayout->setContentsMargins(16, 16, 16, 16);
    // This label stays in the layout for good and is only shown or hidden, while the renderer
    // below it comes and goes.
    m_empty = DebugConsoleFrame::label(l10n.markdownTestEmpty(), m_previewBox);
    m_empty->setObjectName(QStringLiteral("markdownTestEmpty"));
    m_previewLayout->addWidget(m_empty);
    layout->addWidget(m_previewBox);
    return card;
}

MarkdownTestScreen* MarkdownTestScreen::open(QWidget* host)
{
    if (!host) return nullptr;
    QWidget* cover = host;
    // If the router has a current page, that page is covered wherever the host sits; otherwise the
    // host itself is.
    if (AppRouter* router = appRouterOf(host); router && router->currentPage()) cover = router->currentPage();
    auto* screen = new MarkdownTestScreen();
    screen->coverHost(cover);
    return screen;
}

void MarkdownTestScreen::updatePreview()
{
    // Trimming only decides whether there is anything to show, so a text of spaces and line breaks
    // counts as empty.
    const bool blank = m_source.trimmed().isEmpty();
    if (blank) {
        if (m_renderer) {
            // deleteLater() acts only once control is back in the event loop, so the renderer is
            // hidden now to keep it from showing beside the empty label. Clearing the pointer
            // makes the next text create a new one.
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
        // An existing renderer is given the new text, so typing does not rebuild the widget on
        // each keystroke.
        m_renderer->setContent(m_source);
    } else {
        m_renderer = new MarkdownRenderer(m_source, true, false, {}, m_previewBox);
        m_renderer->setObjectName(QStringLiteral("markdownTestRenderer"));
        m_previewLayout->addWidget(m_renderer);
        // The preview box may already be on screen, and a child created then starts out hidden.
        m_renderer->show();
    }
}

void MarkdownTestScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColours();
}

void MarkdownTestScreen::applyColours()
{
    m_frame->styleCards();
    const QString boxSheet =
        QStringLiteral("QFrame#markdownTestPreviewBox { border: 1px solid %1; border-radius: 12px; }")
            .arg(DebugConsoleFrame::css(KitStyle::color(this, KitRole::outlineVariant)));
    // Setting a style sheet restyles the box and its children even when the text is the same, so
    // an equal sheet is skipped.
    if (m_previewBox->styleSheet() != boxSheet) m_previewBox->setStyleSheet(boxSheet);
    QPalette palette = m_empty->palette();
    // Only the text colour is replaced; the label keeps the rest of its palette.
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_empty->setPalette(palette);
}
