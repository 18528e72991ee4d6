/*
 * Puts real text widgets where a row's text was painted, so that it can be selected. The
 * constructor chooses a markdown renderer or a plain text browser and gives both the same menu
 * builder, which adds the message's actions to the view's standard entries. Call settle() before
 * handing pointer events to a fresh instance, since its views may not have their final geometry
 * yet. Each view has its own cursor, so the selected text is gathered from all of them.
 */
#include "features/messages/bubble/selectable_message_text.h"

#include "features/messages/bubble/bubble_text_renderer.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/markdown/markdown_renderer.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLayout>
#include <QMenu>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Plain text (markdown switched off) laid out like the painted plain text.
class PlainSelectableView : public QTextBrowser
{
public:
    PlainSelectableView(const QString& text, const QColor& color, std::function<QMenu*(QWidget*, QPoint)> menu,
                        QWidget* parent)
        : QTextBrowser(parent), m_menu(std::move(menu))
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setOpenLinks(false);
        viewport()->setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
        // QTextDocument has a margin by default, which would shift the words away from their
        // painted place.
        document()->setDocumentMargin(0);
        setFont(BubbleTextRenderer::bodyFont());
        document()->setDefaultFont(BubbleTextRenderer::bodyFont());
        QPalette palette = this->palette();
        palette.setColor(QPalette::Text, color);
        setPalette(palette);
        setPlainText(text);
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu* menu = m_menu ? m_menu(this, event->globalPos()) : createStandardContextMenu(event->pos());
        if (!menu) return;
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    std::function<QMenu*(QWidget*, QPoint)> m_menu;
};

} // namespace

SelectableMessageText::SelectableMessageText(const QString& text, bool markdown, const MessageTheme& theme,
                                             const QColor& textColor, std::function<QList<MessageAction>()> actions,
                                             QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("selectableMessageText"));
    // Presses that fall between its lines stay here instead of reaching the list below.
    setAttribute(Qt::WA_NoMousePropagation);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Shared by both kinds of content. The signal goes out before the menu is returned, so
    // listeners get it before the plain view pops it up.
    const auto builder = [this](QWidget* view, const QPoint& globalPos) -> QMenu* {
        QMenu* menu = buildMenu(view, globalPos);
        if (menu) Q_EMIT menuShown(menu);
        return menu;
    };
    if (markdown) {
        // The renderer takes its text colour from the theme, so a copy carries the row's colour in
        // onSurface.
        MessageTheme textTheme = theme;
        textTheme.onSurface = textColor;
        auto* renderer = new MarkdownRenderer(BubbleTextRenderer::withUnixLineEnds(text), true, false, builder, this);
        renderer->setFont(BubbleTextRenderer::bodyFont());
        renderer->setTheme(textTheme);
        m_content = renderer;
    } else {
        m_content = new PlainSelectableView(BubbleTextRenderer::withUnixLineEnds(text), textColor, builder, this);
    }
    layout->addWidget(m_content);
    // Takes up spare height below the text, so the content stays at the top.
    layout->addStretch();
}

void SelectableMessageText::settle()
{
    // Laying out the inner blocks can change the sizes the outer layout worked with, so a second
    // pass starts from the results of the first.
    for (int pass = 0; pass < 2; ++pass) {
        // Blocks put into a shown layout are shown and laid out on a later
        // event loop turn; do it now, so that a click handed over at once
        // lands where the text is drawn.
        for (QWidget* child : findChildren<QWidget*>()) {
            // Shows just the children nobody has shown or hidden explicitly; a block hidden on
            // purpose stays hidden.
            if (child->isHidden() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
        }
        // A null receiver delivers the pending layout requests of every object in this thread, not
        // just those of this widget.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (layout()) layout()->activate();
        for (QWidget* child : findChildren<QWidget*>())
            if (child->layout()) child->layout()->activate();
    }
}

QList<QTextEdit*> SelectableMessageText::textViews() const
{
    // findChildren leaves out the object it is called on, so the plain view, which is itself the
    // content, is added separately.
    return m_content->findChildren<QTextEdit*>() + (qobject_cast<QTextEdit*>(m_content)
                                                        ? QList<QTextEdit*>{qobject_cast<QTextEdit*>(m_content)}
                                                        : QList<QTextEdit*>{});
}

QString SelectableMessageText::selectedText() const
{
    QStringList parts;
    for (QTextEdit* view : textViews()) {
        const QString part = view->textCursor().selectedText();
        // Views without a selection are left out, so they add no blank lines. "a" in one view and
        // two selected paragraphs "b" and "c" in the next give three lines.
        if (!part.isEmpty()) parts << part;
    }
    // The document's paragraph separators become line breaks.
    return parts.join(u'\n').replace(QChar::ParagraphSeparator, u'\n');
}

// The caller gets a new menu on each call and has to show and dispose of it. A view that is not a
// text edit, or that offers no standard menu, starts from an empty one.
QMenu* SelectableMessageText::buildMenu(QWidget* view, const QPoint& globalPos) const
{
    QMenu* menu = nullptr;
    if (auto* edit = qobject_cast<QTextEdit*>(view))
        menu = edit->createStandardContextMenu(edit->viewport()->mapFromGlobal(globalPos));
    if (!menu) menu = new QMenu(view);
    menu->setObjectName(QStringLiteral("messageTextMenu"));
    // The actions are asked for on each opening, so they match the message's state at that moment.
    const QList<MessageAction> list = m_actions ? filterActions(m_actions(), isMenuKind) : QList<MessageAction>{};
    if (!list.isEmpty()) menu->addSeparator();
    for (const MessageAction& action : list) {
        QAction* item = menu->addAction(action.label);
        // Copied because the list is gone once this method returns, long before an entry is
        // chosen.
        const std::function<void()> tap = action.onTap;
        QObject::connect(item, &QAction::triggered, menu, [tap] {
            if (tap) tap();
        });
    }
    return menu;
}
