/*
 * Binds a tool button to the nearest ForumPostPaneScope above it and mirrors that scope's
 * full-screen flag. A press only runs the scope's toggle; the icon changes once fullScreenChanged
 * comes back. Reparenting is not noticed here, so after a move refresh() or refreshAllIn() has to
 * be called.
 */
#include "features/forums/forum_post_pane_button.h"

#include "base/app_localizations.h"
#include "features/forums/forum_post_pane_scope.h"
#include "ui/kit_glyphs.h"

ForumPostPaneButton::ForumPostPaneButton(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("forumPostPaneButton"));
    setAutoRaise(true);
    setIconSize(QSize(20, 20));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, [this] {
        if (ForumPostPaneScope* scope = ForumPostPaneScope::maybeOf(this)) scope->toggleFullScreen();
    });
    refresh();
}

void ForumPostPaneButton::refresh()
{
    ForumPostPaneScope* scope = ForumPostPaneScope::maybeOf(this);
    // Refreshing again under the same scope keeps the one connection. On a move the old one is
    // dropped first, or the former scope would go on driving this button.
    if (scope != m_scope) {
        disconnect(m_watch);
        m_scope = scope;
        if (scope) m_watch = connect(scope, &ForumPostPaneScope::fullScreenChanged, this, [this] { showState(); });
    }
    showState();
}

void ForumPostPaneButton::refreshAllIn(QWidget* root)
{
    if (!root) return;
    if (auto* self = qobject_cast<ForumPostPaneButton*>(root)) self->refresh();
    // findChildren leaves out root itself, hence the separate test above.
    for (ForumPostPaneButton* button : root->findChildren<ForumPostPaneButton*>())
        button->refresh();
}

void ForumPostPaneButton::showState()
{
    if (!m_scope) {
        setVisible(false);
        return;
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool full = m_scope->isFullScreen();
    const QString hint = full ? l10n.forumPaneRestoreSplit() : l10n.forumPaneFullScreen();
    setIcon(kitGlyphIcon(full ? KitGlyph::fullscreenExit : KitGlyph::fullscreen, KitRole::onSurfaceVariant));
    setToolTip(hint);
    setAccessibleName(hint);
    setVisible(true);
}
