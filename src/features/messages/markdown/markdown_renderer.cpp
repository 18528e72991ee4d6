/*
 * Turns markdown text into a column of widgets, one per top-level block, and sends clicks on
 * mentions and links to the rich text host. Every setter, the spoiler toggle and a palette change
 * end in refresh, which compares a key of all those inputs with the last one built and returns
 * early if nothing changed. Otherwise it discards the old blocks, parses the text and builds new
 * ones through a builder that carries the theme and the click callbacks.
 */
#include "features/messages/markdown/markdown_renderer.h"

#include "base/app_localizations.h"
#include "features/messages/markdown/markdown_block_builder.h"
#include "features/messages/markdown/markdown_parser.h"
#include "features/messages/rich_text_host.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QUrl>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMarkdownRenderer, "MarkdownRenderer")

namespace {

// Accepts 1 to 20 ASCII digits. Comparing with '0' and '9' refuses signs, spaces and the digits of
// other scripts, which QChar::isDigit would let through.
bool isDecimal(const QString& text)
{
    if (text.isEmpty() || text.size() > 20) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Both arguments are taken by value, since the coroutine outlives the click that started it.
QCoro::Task<void> openMentionedUser(QPointer<MarkdownRenderer> renderer, QString username)
{
    const std::optional<UserProfile> profile = co_await RichTextHost::current().fetchProfileByUsername(username);
    // The renderer may have been deleted during the lookup, so the guarded pointer is tested after
    // the await and before its use as the route's context.
    if (!profile || !renderer) co_return;
    // The route is built only from a numeric id.
    if (!isDecimal(profile->uid)) {
        qCWarning(lcMarkdownRenderer) << "Profile lookup returned an unusable uid";
        co_return;
    }
    RichTextHost::current().pushRoute(renderer, QStringLiteral("/user/") + profile->uid);
}

} // namespace

MarkdownRenderer::MarkdownRenderer(const QString& content, bool selectable, bool shrinkWrap,
                                   ContextMenuBuilder contextMenuBuilder, QWidget* parent)
    : QWidget(parent), m_content(content), m_selectable(selectable), m_shrinkWrap(shrinkWrap),
      m_menuBuilder(std::move(contextMenuBuilder))
{
    setObjectName(QStringLiteral("markdown-renderer"));
    m_layout = new QVBoxLayout(this);
    // 4 px above and below every block.
    m_layout->setContentsMargins(0, 4, 0, 4);
    m_layout->setSpacing(8);
    // Spare height goes below the blocks. (A top-aligned layout would instead
    // squeeze the blocks into their natural-width height when narrower.)
    m_layout->addStretch();
    setSizePolicy(shrinkWrap ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Minimum);
    refresh();
}

void MarkdownRenderer::setContent(const QString& content)
{
    m_content = content;
    refresh();
}

void MarkdownRenderer::setSelectable(bool selectable)
{
    m_selectable = selectable;
    refresh();
}

void MarkdownRenderer::setTheme(std::optional<MessageTheme> theme)
{
    m_fixedTheme = std::move(theme);
    refresh();
}

MessageTheme MarkdownRenderer::theme() const
{
    // A fixed theme wins; otherwise the theme is worked out afresh at each call, so refresh sees
    // the current one.
    return m_fixedTheme ? *m_fixedTheme : MessageTheme::of(this);
}

void MarkdownRenderer::toggleSpoilers()
{
    m_spoilersRevealed = !m_spoilersRevealed;
    refresh();
}

QList<QWidget*> MarkdownRenderer::paragraphs() const
{
    QList<QWidget*> out;
    // The guarded pointers turn null when a block is destroyed elsewhere, and such entries are
    // left out.
    for (const QPointer<QWidget>& widget : m_cachedParagraphs)
        if (widget) out.append(widget);
    return out;
}

void MarkdownRenderer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // With a fixed theme the palette has no say in the result, so the event is ignored. Otherwise
    // refresh still rebuilds only if the derived theme differs from the one in the key.
    if (event->type() == QEvent::PaletteChange && !m_fixedTheme) refresh();
}

void MarkdownRenderer::refresh()
{
    const MessageTheme currentTheme = theme();
    RenderCacheKey key{m_content, m_selectable, m_spoilersRevealed, currentTheme};
    if (m_lastKey && *m_lastKey == key && !m_cachedParagraphs.isEmpty()) return;
    // Blank text yields no blocks, so the test above can't recognise it as already built; this one
    // does.
    if (m_lastKey && *m_lastKey == key && m_content.trimmed().isEmpty()) return;
    m_lastKey = key;

    for (const QPointer<QWidget>& widget : std::as_const(m_cachedParagraphs))
        if (widget) {
            m_layout->removeWidget(widget);
            // Taking a widget out of the layout doesn't hide it, and deleteLater waits for the
            // event loop. Without this the old block would stay visible over the new ones until
            // then.
            widget->hide();
            widget->deleteLater();
        }
    m_cachedParagraphs.clear();

    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n) l10n = &AppLocalizations::forKind(AppLocalizations::Kind::En);
    MarkdownBlockBuilder::Context context;
    context.theme = currentTheme;
    context.selectable = m_selectable;
    context.spoilersRevealed = m_spoilersRevealed;
    context.hiddenLabel = l10n->markdownSpoilerHidden();
    context.contextMenuBuilder = m_selectable ? m_menuBuilder : ContextMenuBuilder();
    context.onToggleSpoilers = [self = QPointer<MarkdownRenderer>(this)] {
        // Rebuilding deletes the view that reported the click: do it after.
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self) self->toggleSpoilers();
            },
            Qt::QueuedConnection);
    };
    context.onMention = [this](const QString& username) { onMention(username); };
    context.onLink = [this](const QString& href) { openLink(this, href); };
    const MarkdownBlockBuilder builder(std::move(context));

    const MarkdownNode document = MarkdownParser::parse(m_content, currentTheme.isDark);
    for (const MarkdownNode& block : document.children) {
        QWidget* view = builder.buildBlock(block, this);
        // The stretch added in the constructor stays the last item, so each block goes just before
        // it: the first at index 0 when the count is 1, the second at index 1 when it is 2. Left
        // alignment keeps a block at its natural width, while no alignment lets it fill the row.
        m_layout->insertWidget(m_layout->count() - 1, view, 0, m_shrinkWrap ? Qt::AlignLeft : Qt::Alignment());
        m_cachedParagraphs.append(view);
    }
    updateGeometry();
}

void MarkdownRenderer::onMention(const QString& username)
{
    openMentionedUser(QPointer<MarkdownRenderer>(this), username);
}

void MarkdownRenderer::openLink(QWidget* context, const QString& link)
{
    const QUrl uri(link, QUrl::StrictMode);
    // Text that is blank or that strict parsing rejects is dropped silently, and the host isn't
    // called.
    if (!uri.isValid() || link.trimmed().isEmpty()) return;
    RichTextHost::current().openLink(context, uri);
}

QString previewMarkdown(const QString& text)
{
    if (text.size() <= 200) return text;
    // The search runs backwards from index 200 and gives -1 without a line break. A break at 150
    // keeps the first 150 characters; one at 80 would lose too much, so the cut falls at 200
    // instead.
    const qsizetype lastBreak = text.lastIndexOf(u'\n', 200);
    QString cut = lastBreak > 100 ? text.left(lastBreak) : text.left(200);
    // Trailing white space goes first so that the ellipsis follows the last visible character. The
    // result has at most 201 characters.
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + QChar(0x2026);
}
