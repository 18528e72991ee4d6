/*
 * Keeps two widgets over the message view: a placeholder while the model has no rows, and a round
 * button for going back to the bottom. The last loading flag, error and empty text are remembered,
 * so the placeholder can be worked out again from them and the current row count. It is replaced
 * only when that outcome differs from the one before. Nothing here listens for resizes, so place()
 * has to be called when the view's size changes.
 */
#include "features/conversation/message_list_overlays.h"

#include "base/app_localizations.h"
#include "features/conversation/message_list_model.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/kit_glyphs.h"
#include "ui/list_skeleton.h"

#include <QAbstractItemView>
#include <QToolButton>

MessageListOverlays::MessageListOverlays(QAbstractItemView* view, MessageListModel* model)
    : QObject(view), m_view(view), m_model(model)
{
    m_backToBottom = new QToolButton(view);
    m_backToBottom->setObjectName(QStringLiteral("backToBottom"));
    m_backToBottom->setIcon(kitGlyphIcon(KitGlyph::arrowDownward, KitRole::onSurface));
    m_backToBottom->setToolTip(AppLocalizations::forContext(view).convBackToBottom());
    m_backToBottom->setFixedSize(40, 40);
    m_backToBottom->setCursor(Qt::PointingHandCursor);
    m_backToBottom->setStyleSheet(QStringLiteral(
        "QToolButton { border-radius: 20px; font-size: 18px; background: palette(button); border: 1px solid "
        "palette(mid); }"));
    m_backToBottom->hide();
}

void MessageListOverlays::setPlaceholderState(bool loading, const std::optional<QString>& errorText,
                                              const QString& emptyText)
{
    m_loading = loading;
    m_errorText = errorText;
    m_emptyText = emptyText;
    refreshPlaceholder();
}

void MessageListOverlays::refreshPlaceholder()
{
    // Stays empty while the list has rows, which removes the placeholder; otherwise loading wins
    // over an error, and an error over the empty text.
    QString kind;
    if (m_model->rowCount() == 0)
        kind = m_loading ? QStringLiteral("loading") : m_errorText ? QStringLiteral("error") : QStringLiteral("empty");
    // The texts belong to the comparison, so a new error text rebuilds the widget although the
    // kind is still error.
    const QString signature = kind + u'|' + m_errorText.value_or(QString()) + u'|' + m_emptyText;
    if (signature == m_placeholderKind) return;
    m_placeholderKind = signature;
    delete m_placeholder;
    m_placeholder = nullptr;
    if (kind.isEmpty()) return;
    if (kind == u"loading") {
        m_placeholder = new ListSkeleton(8, m_view->viewport());
    } else if (kind == u"error") {
        const AppLocalizations& l10n = AppLocalizations::forContext(m_view);
        m_placeholder = new ErrorState(
            *m_errorText, QString(),
            [this] {
                if (m_onRetry) m_onRetry();
            },
            l10n.convRetry(), m_view->viewport());
    } else {
        // The first line becomes the title and the rest the subtitle: "A\nB\nC" gives "A" and
        // "B\nC", a single line an empty subtitle.
        EmptyState::Params params;
        const QStringList lines = m_emptyText.split(u'\n');
        params.title = lines.value(0);
        params.subtitle = lines.mid(1).join(u'\n');
        m_placeholder = new EmptyState(params, m_view->viewport());
    }
    m_placeholder->setObjectName(QStringLiteral("messageListPlaceholder_") + kind);
    m_placeholder->setGeometry(m_view->viewport()->rect());
    m_placeholder->show();
}

void MessageListOverlays::setBackToBottomVisible(bool visible)
{
    m_backToBottom->setVisible(visible);
    if (visible) m_backToBottom->raise();
}

void MessageListOverlays::place()
{
    // The button is a child of the view, not of its viewport, hence the view's size: 400 x 600
    // puts the 40 px button at (348, 552).
    m_backToBottom->move(m_view->width() - m_backToBottom->width() - 12,
                         m_view->height() - m_backToBottom->height() - 8);
    if (m_placeholder) m_placeholder->setGeometry(m_view->viewport()->rect());
}
