/*
 * Shows a block of code in a rounded box, colours it token by token and copies it to the
 * clipboard. The constructor inserts the plain code and asks the highlighter's cache: on a hit the
 * colours go on at once, on a miss the widget keeps the key and waits for the script worker to
 * report it. Both ways end in applyTokens, which colours the existing text in place and so relies
 * on the document holding the code from position 0. The text sits in a layout, while the copy
 * button floats above it and is placed by hand on each resize.
 */
#include "features/messages/markdown/markdown_code_view.h"

#include "base/app_localizations.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/markdown/code_highlighter.h"
#include "features/messages/markdown/markdown_text_view.h"
#include "features/messages/markdown/script_worker.h"
#include "features/messages/rich_text_host.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct TokenColours {
    QColor dark;
    QColor light;
};

const QHash<QString, TokenColours>& tokenColours()
{
    // Built on first use and then shared. Since each call returns the same table, tokenFormat may
    // compare iterators taken from two separate calls.
    static const QHash<QString, TokenColours> table = [] {
        QHash<QString, TokenColours> t;
        // A QColor made from a QRgb ignores the alpha byte, so 0xD4D0AB is opaque although its top
        // byte is zero.
        const auto set = [&t](std::initializer_list<const char*> classes, QRgb dark, QRgb light) {
            for (const char* cls : classes)
                t.insert(QString::fromLatin1(cls), {QColor(dark), QColor(light)});
        };
        set({"comment", "quote"}, 0xD4D0AB, 0x696969);
        set({"variable", "template-variable", "tag", "name", "selector-id", "selector-class", "regexp", "deletion"},
            0xFFA07A, 0xD91E18);
        set({"number", "built_in", "builtin-name", "literal", "type", "params", "meta", "link"}, 0xF5AB35, 0xAA5D00);
        set({"attribute"}, 0xFFD700, 0xAA5D00);
        set({"string", "symbol", "bullet", "addition"}, 0xABE338, 0x008000);
        set({"title", "section"}, 0x00E0E0, 0x007FAA);
        set({"keyword", "selector-tag"}, 0xDCC6E0, 0x7928A1);
        return t;
    }();
    return table;
}

} // namespace

bool putOnClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(text);
    // setText reports no failure, so the text is read back; a clipboard that did not take it gives
    // false.
    return clipboard->text() == text;
}

QTextCharFormat MarkdownCodeView::tokenFormat(const QString& className, bool dark)
{
    // Carries just the properties a class changes. An unknown class gives an empty format, and
    // merging that leaves the base font and colour as they were.
    QTextCharFormat format;
    if (const auto it = tokenColours().constFind(className); it != tokenColours().constEnd())
        format.setForeground(dark ? it->dark : it->light);
    if (className == QLatin1String("emphasis")) format.setFontItalic(true);
    if (className == QLatin1String("strong")) format.setFontWeight(QFont::Bold);
    return format;
}

QColor MarkdownCodeView::baseTextColor(bool dark)
{
    return dark ? QColor(0xD6, 0xD6, 0xD6) : QColor(0x24, 0x29, 0x2F);
}

MarkdownCodeView::MarkdownCodeView(const QString& code, const QString& language, const MessageTheme& theme,
                                   QWidget* parent)
    : QWidget(parent), m_code(code), m_language(language), m_theme(theme)
{
    setObjectName(QStringLiteral("markdown-code-block"));
    const AppLocalizations* l10n = AppLocalizations::of(parent);
    if (!l10n) l10n = &AppLocalizations::forKind(AppLocalizations::Kind::En);

    // Code stays selectable even where the rest of the text is not.
    m_text = new MarkdownTextView(theme, true, false, QString(), true, this);
    QTextCharFormat base;
    base.setFont(codeFont(14));
    base.setForeground(baseTextColor(theme.isDark));
    QTextCursor cursor(m_text->document());
    cursor.insertText(code, base);
    // The code shows plain until the highlighter's answer is in; then it is coloured in place.
    QString key;
    if (const std::optional<QList<CodeToken>> tokens = CodeHighlighter::cachedHighlight(code, language, &key)) {
        applyTokens(*tokens);
    } else {
        // The lookup hands back the key of the missing result; onHighlighted compares it with the
        // key of each finished job.
        m_pendingKey = key;
        connect(&ScriptWorker::instance(), &ScriptWorker::finished, this, &MarkdownCodeView::onHighlighted);
    }
    m_text->finishContent();

    auto* layout = new QVBoxLayout(this);
    // 8 px outside the box above and below, 16 px inside it.
    layout->setContentsMargins(16, 8 + 16, 16, 8 + 16);
    layout->addWidget(m_text);

    m_copy = new QToolButton(this);
    m_copy->setObjectName(QStringLiteral("markdown-copy-code"));
    m_copy->setFixedSize(28, 28);
    m_copy->setAutoRaise(true);
    m_copy->setIcon(bubbleGlyphIcon(BubbleGlyph::copy, theme.onSurfaceVariant));
    m_copy->setIconSize(QSize(16, 16));
    m_copy->setToolTip(l10n->markdownCopyCode());
    m_copy->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    connect(m_copy, &QToolButton::clicked, this, [this] { copyCode(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void MarkdownCodeView::applyTokens(const QList<CodeToken>& tokens)
{
    // A token with start 4 and length 3 selects positions 4 to 7. Merging instead of setting the
    // format keeps the code font, and where tokens overlap the later one in the list decides the
    // colour.
    QTextCursor cursor(m_text->document());
    for (const CodeToken& token : tokens) {
        cursor.setPosition(token.start);
        cursor.setPosition(token.start + token.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(tokenFormat(token.className, m_theme.isDark));
    }
}

void MarkdownCodeView::onHighlighted(const QString& key)
{
    // The worker is shared, so its signal also arrives for jobs that belong to other code.
    if (key != m_pendingKey) return;
    const std::optional<QList<CodeToken>> tokens = CodeHighlighter::cachedHighlight(m_code, m_language);
    // With nothing cached, the key and the connection stay and the block remains plain and
    // pending.
    if (!tokens) return;
    disconnect(&ScriptWorker::instance(), &ScriptWorker::finished, this, &MarkdownCodeView::onHighlighted);
    m_pendingKey.clear();
    applyTokens(*tokens);
}

bool MarkdownCodeView::copyCode()
{
    // Copies the stored code, not the document's text, so the result does not depend on how the
    // view holds its lines.
    const bool copied = putOnClipboard(m_code);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n) l10n = &AppLocalizations::forKind(AppLocalizations::Kind::En);
    RichTextHost::current().showTransientMessage(this, copied ? l10n->markdownCodeCopied() : l10n->markdownCopyFailed(),
                                                 !copied, 800);
    return copied;
}

void MarkdownCodeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the 1 px outline on whole pixels; the other 8 px are the outer margin
    // that the layout reserves too. In a widget 100 px high the box runs from 8.5 to 91.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 8.5, -0.5, -8.5);
    p.setPen(QPen(m_theme.outlineVariant, 1));
    p.setBrush(m_theme.isDark ? m_theme.surfaceBright : m_theme.surfaceDim);
    p.drawRoundedRect(box, 8, 8);
}

// With a width of 300 the 28 px button lands at x 264, 8 px from the right edge, and at y 20,
// which is 12 px below the top of the box.
void MarkdownCodeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Placed with the size, not at the first paint: a click may come before any paint.
    m_copy->move(width() - 8 - m_copy->width(), 8 + 12);
    m_copy->raise();
}
