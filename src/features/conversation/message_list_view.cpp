#include "features/conversation/message_list_view.h"

#include "base/app_localizations.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_interaction.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_row_painter.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/kit_glyphs.h"
#include "ui/list_skeleton.h"
#include "ui/ov_motion.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

MessageListView::MessageListView(QWidget* parent) : QListView(parent)
{
    m_model = new MessageListModel(this);
    m_delegate = new MessageListDelegate(m_model, this);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setObjectName(QStringLiteral("messageList"));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);
    m_interaction = new MessageListInteraction(this);
    connect(this, &MessageListView::scrolled, m_interaction, &MessageListInteraction::placeLiveViews);

    m_scrollAnimation = new QPropertyAnimation(verticalScrollBar(), "value", this);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scrollAnimation, &QPropertyAnimation::finished, this, [this] {
        m_followBottom = true;
        setValueProgrammatically(verticalScrollBar()->maximum());
        Q_EMIT scrolled();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageListView::onValueChanged);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &MessageListView::onRangeChanged);

    m_backToBottom = new QToolButton(this);
    m_backToBottom->setObjectName(QStringLiteral("backToBottom"));
    m_backToBottom->setIcon(kitGlyphIcon(KitGlyph::arrowDownward, KitRole::onSurface));
    m_backToBottom->setToolTip(AppLocalizations::forContext(this).convBackToBottom());
    m_backToBottom->setFixedSize(40, 40);
    m_backToBottom->setCursor(Qt::PointingHandCursor);
    m_backToBottom->setStyleSheet(QStringLiteral(
        "QToolButton { border-radius: 20px; font-size: 18px; background: palette(button); border: 1px solid "
        "palette(mid); }"));
    m_backToBottom->hide();
    connect(m_backToBottom, &QToolButton::clicked, this, [this] { scrollToNewest(true); });
    refreshPlaceholder();
}

MessageListView::~MessageListView() = default;

MessageRowPainter& MessageListView::rowPainter() const
{
    return m_delegate->painter();
}

void MessageListView::relayoutRows()
{
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void MessageListView::updateGeometries()
{
    QListView::updateGeometries();
    if (m_interaction) m_interaction->placeLiveViews();
}

void MessageListView::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    if (m_interaction && (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange ||
                          event->type() == QEvent::StyleChange))
        m_interaction->refreshEnvironment();
}

bool MessageListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave && m_interaction) m_interaction->pointerLeft();
    return QListView::viewportEvent(event);
}

int MessageListView::distanceFromBottom() const
{
    const QScrollBar* bar = verticalScrollBar();
    return bar->maximum() - bar->value();
}

bool MessageListView::isScrollAnimating() const
{
    return m_scrollAnimation->state() == QAbstractAnimation::Running;
}

void MessageListView::setValueProgrammatically(int value)
{
    const bool was = m_programmatic;
    m_programmatic = true;
    verticalScrollBar()->setValue(value);
    m_programmatic = was;
}

std::optional<std::pair<QString, int>> MessageListView::topAnchor() const
{
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
    if (!top.isValid()) return std::nullopt;
    return std::make_pair(m_model->keyAt(top.row()), visualRect(top).top());
}

void MessageListView::setMessages(const QList<ChatMessage>& messages)
{
    const ScrollState before = scrollState();
    settleAfter(m_model->setMessages(messages), before);
}

void MessageListView::setRoomMessages(const QList<ChatMessage>& roomList)
{
    const ScrollState before = scrollState();
    settleAfter(m_model->setRoomMessages(roomList), before);
}

MessageListModel::Applied MessageListView::applyRoomChange(const RoomChange& change, const QList<ChatMessage>& roomList)
{
    const ScrollState before = scrollState();
    const MessageListModel::Applied applied = m_model->applyRoomChange(change, roomList);
    settleAfter(applied.change, before);
    return applied;
}

MessageListView::ScrollState MessageListView::scrollState() const
{
    return ScrollState{distanceFromBottom(), topAnchor(), m_model->rowCount() == 0};
}

void MessageListView::settleAfter(MessageListModel::Change change, const ScrollState& before)
{
    if (change == MessageListModel::Change::none) return;
    refreshPlaceholder();
    // Lay out now so the anchor is restored against the new geometry.
    m_delegate->setRowWidth(viewport()->width());
    doItemsLayout();
    if (m_followBottom && !m_jumping) {
        if (!isScrollAnimating()) setValueProgrammatically(verticalScrollBar()->maximum());
    } else if (before.wasEmpty) {
        setValueProgrammatically(verticalScrollBar()->maximum());
    } else if (change == MessageListModel::Change::prepend) {
        // Rows above grew the list: the same distance from the newest end keeps what is on screen.
        setValueProgrammatically(verticalScrollBar()->maximum() - before.bottomDistance);
    } else if (before.anchor) {
        const int row = m_model->rowOfKey(before.anchor->first);
        if (row >= 0) {
            const int rowTop = visualRect(m_model->index(row)).top();
            setValueProgrammatically(verticalScrollBar()->value() + rowTop - before.anchor->second);
        }
    }
    Q_EMIT scrolled();
}

void MessageListView::scrollToNewest(bool animated)
{
    m_followBottom = true;
    QScrollBar* bar = verticalScrollBar();
    const int duration = static_cast<int>(OVMotion::respecting(this, std::chrono::milliseconds(kScrollMs)).count());
    m_scrollAnimation->stop();
    if (!animated || duration <= 0 || bar->value() == bar->maximum()) {
        setValueProgrammatically(bar->maximum());
        Q_EMIT scrolled();
        return;
    }
    m_scrollAnimation->setDuration(duration);
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(bar->maximum());
    m_scrollAnimation->start();
}

void MessageListView::onValueChanged(int value)
{
    if (!m_programmatic && !isScrollAnimating()) m_followBottom = verticalScrollBar()->maximum() - value <= kAtBottom;
    Q_EMIT scrolled();
}

void MessageListView::onRangeChanged(int, int max)
{
    if (isScrollAnimating()) {
        // Retarget a running bottom scroll when the list grows.
        m_scrollAnimation->setEndValue(max);
    } else if (m_followBottom && !m_jumping && verticalScrollBar()->value() != max) {
        setValueProgrammatically(max);
    }
    Q_EMIT scrolled();
}

void MessageListView::setPlaceholderState(bool loading, const std::optional<QString>& errorText,
                                          const QString& emptyText)
{
    m_loading = loading;
    m_errorText = errorText;
    m_emptyText = emptyText;
    refreshPlaceholder();
}

void MessageListView::refreshPlaceholder()
{
    QString kind;
    if (m_model->rowCount() == 0)
        kind = m_loading ? QStringLiteral("loading") : m_errorText ? QStringLiteral("error") : QStringLiteral("empty");
    const QString signature = kind + u'|' + m_errorText.value_or(QString()) + u'|' + m_emptyText;
    if (signature == m_placeholderKind) return;
    m_placeholderKind = signature;
    delete m_placeholder;
    m_placeholder = nullptr;
    if (kind.isEmpty()) return;
    if (kind == u"loading") {
        m_placeholder = new ListSkeleton(8, viewport());
    } else if (kind == u"error") {
        const AppLocalizations& l10n = AppLocalizations::forContext(this);
        m_placeholder = new ErrorState(
            *m_errorText, QString(),
            [this] {
                if (m_onRetry) m_onRetry();
            },
            l10n.convRetry(), viewport());
    } else {
        EmptyState::Params params;
        const QStringList lines = m_emptyText.split(u'\n');
        params.title = lines.value(0);
        params.subtitle = lines.mid(1).join(u'\n');
        m_placeholder = new EmptyState(params, viewport());
    }
    m_placeholder->setObjectName(QStringLiteral("messageListPlaceholder_") + kind);
    m_placeholder->setGeometry(viewport()->rect());
    m_placeholder->show();
}

void MessageListView::setBackToBottomVisible(bool visible)
{
    m_backToBottom->setVisible(visible);
    if (visible) m_backToBottom->raise();
}

void MessageListView::placeOverlays()
{
    m_backToBottom->move(width() - m_backToBottom->width() - 12, height() - m_backToBottom->height() - 8);
    if (m_placeholder) m_placeholder->setGeometry(viewport()->rect());
}

void MessageListView::resizeEvent(QResizeEvent* event)
{
    m_delegate->setRowWidth(viewport()->width());
    QListView::resizeEvent(event);
    placeOverlays();
}

void MessageListView::mousePressEvent(QMouseEvent* event)
{
    if (m_interaction->mousePress(event)) return;
    QListView::mousePressEvent(event);
}

void MessageListView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_interaction->mouseMove(event)) return;
    QListView::mouseMoveEvent(event);
}

void MessageListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_interaction->mouseRelease(event)) return;
    QListView::mouseReleaseEvent(event);
}

void MessageListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_interaction->mouseDoubleClick(event)) return;
    QListView::mouseDoubleClickEvent(event);
}

void MessageListView::contextMenuEvent(QContextMenuEvent* event)
{
    // The right-click menu opens on the button's release (see the interaction).
    event->accept();
}
