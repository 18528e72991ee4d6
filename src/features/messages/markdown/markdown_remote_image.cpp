/*
 * Shows one markdown image behind an asynchronous trust check. The constructor and setUri start
 * the check and then call rebuild, which derives the state from the verdict and the force flag and
 * swaps the single child widget to match: a loading card, a blocking placeholder or the image. The
 * check's coroutine stores its verdict and calls rebuild again, as does the placeholder's button
 * through loadOnce. Clicks on the shown image arrive through an event filter and open the preview.
 */
#include "features/messages/markdown/markdown_remote_image.h"

#include "api/domain_trust_service.h"
#include "base/while_alive.h"
#include "features/messages/media/data_saving_image.h"
#include "features/messages/media/message_progress_ring.h"
#include "features/messages/media/untrusted_image_placeholder.h"
#include "features/messages/rich_text_host.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMarkdownRemoteImage, "MarkdownRemoteImage")

namespace {

// The card shown while the trust check runs.
class LoadingCard : public QWidget
{
public:
    LoadingCard(const MessageTheme& theme, QWidget* parent) : QWidget(parent), m_fill(theme.surfaceContainerHighest)
    {
        setObjectName(QStringLiteral("markdown-image-loading"));
        setMaximumWidth(320);
        setMinimumHeight(120);
        // The fixed height keeps the card at 120 px, while its width follows the offer up to 320
        // px.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(120);
        m_ring = new MessageProgressRing(24, 2.5, theme.primary, this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(rect(), 8, 8);
    }
    void resizeEvent(QResizeEvent*) override
    {
        // No layout manages the ring, so it is centred by hand at each resize.
        m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
    }

private:
    QColor m_fill;
    MessageProgressRing* m_ring;
};

// The column holding the card or the image. Layouts ask the card's own layout
// for its height, at the full width offered rather than the narrower width
// the card is capped to, so wrapped card texts would be cut off; the column
// measures at the width the content will really get.
class ContentColumn : public QVBoxLayout
{
public:
    using QVBoxLayout::QVBoxLayout;

    int heightForWidth(int width) const override
    {
        int capped = width;
        // An item without a width limit has Qt's very large default maximum and leaves the width
        // alone. With 600 px offered and a card capped at 320, the height is measured at 320; with
        // 200 px offered it is measured at 200.
        for (int i = 0; i < count(); ++i)
            if (const QWidget* w = itemAt(i)->widget()) capped = qMin(capped, w->maximumWidth());
        return QVBoxLayout::heightForWidth(capped);
    }
};

} // namespace

MarkdownRemoteImage::MarkdownRemoteImage(const QUrl& uri, const MessageTheme& theme, QWidget* parent)
    : QWidget(parent), m_uri(uri), m_theme(theme)
{
    setObjectName(QStringLiteral("markdown-image"));
    // The cards read their colours from the palette: keep it on the theme the
    // surrounding text is drawn with, even before this joins its window.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, m_theme.surface);
    palette.setColor(QPalette::WindowText, m_theme.onSurface);
    setPalette(palette);
    m_layout = new ContentColumn(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The layout must exist by now: the coroutine runs at once up to its first suspension, so a
    // verdict that is ready immediately reaches rebuild from inside this call. The rebuild below
    // then finds the state unchanged and returns.
    checkTrust();
    rebuild();
}

void MarkdownRemoteImage::setUri(const QUrl& uri)
{
    if (uri == m_uri) return;
    m_uri = uri;
    // Permission to load belongs to the old address, and so does the verdict. With m_blocked
    // empty, rebuild falls back to the loading card until the new check answers.
    m_forceLoad = false;
    m_blocked.reset();
    checkTrust();
    rebuild();
}

QString MarkdownRemoteImage::heroTag()
{
    // Built on first use and then kept, so repeated calls agree. The object's address in
    // hexadecimal separates two views of the same image.
    if (m_heroTag.isEmpty())
        m_heroTag = QStringLiteral("markdown-image-") + m_uri.toString() + u'_' + QString::number(quintptr(this), 16);
    return m_heroTag;
}

void MarkdownRemoteImage::checkTrust()
{
    const quint64 generation = ++m_checkGeneration;
    // The lambda captures nothing and takes its data as parameters, because parameters are copied
    // into the coroutine frame, while captures would die with the closure when checkTrust returns.
    auto task = [](MarkdownRemoteImage* view, quint64 generation, QUrl uri) -> QCoro::Task<void> {
        std::optional<bool> blocked;
        try {
            blocked = co_await whileAlive(view, DomainTrustService::instance().requiresImageBlock(uri));
        } catch (const std::exception& failure) {
            // The loading card stays.
            qCWarning(lcMarkdownRemoteImage) << "Image trust check failed:" << failure.what();
        }
        // A newer address's check owns the card.
        if (view->m_checkGeneration != generation || !blocked) co_return;
        view->m_blocked = blocked;
        view->rebuild();
    };
    task(this, generation, m_uri);
}

void MarkdownRemoteImage::loadOnce()
{
    // While the check is still running this only records the wish: rebuild stays on the loading
    // card until a verdict exists, and then goes to the image even if the verdict is to block.
    m_forceLoad = true;
    rebuild();
}

void MarkdownRemoteImage::openPreview()
{
    RichTextHost::current().openImagePreview(this, m_uri.toString(), heroTag());
}

void MarkdownRemoteImage::rebuild()
{
    State next = State::Checking;
    // A verdict of true gives Blocked, or Shown once the load is forced; false gives Shown either
    // way.
    if (m_blocked) next = (*m_blocked && !m_forceLoad) ? State::Blocked : State::Shown;
    if (m_content && next == m_state) return;
    // Deletion is deferred because loadOnce gets here from the placeholder's own callback, and
    // deleting that widget at once would destroy it while its code is still running.
    if (m_content) m_content->deleteLater();
    m_content = nullptr;
    switch (next) {
    case State::Checking:
        m_content = new LoadingCard(m_theme, this);
        break;
    case State::Blocked:
        m_content = new UntrustedImagePlaceholder(
            m_uri, [this] { loadOnce(); }, this);
        break;
    case State::Shown: {
        auto* image =
            new DataSavingImage(m_uri.toString(), OptimizedImage::Fit::Contain, std::nullopt, std::nullopt, this, 8);
        image->setMaximumHeight(360);
        image->setCursor(Qt::PointingHandCursor);
        image->installEventFilter(this);
        m_content = image;
        break;
    }
    }
    m_layout->addWidget(m_content, 0, Qt::AlignLeft);
    const bool changed = next != m_state;
    // The state is stored before the signal, so a slot that calls state() sees the new value. The
    // first loading card emits nothing, since Checking is also the initial state.
    m_state = next;
    if (changed) Q_EMIT stateChanged(next);
}

bool MarkdownRemoteImage::eventFilter(QObject* watched, QEvent* event)
{
    // Comparing with m_content ignores a replaced widget still waiting for deletion, and the Shown
    // state is what makes the cast to DataSavingImage below valid. The event is passed on even
    // when it opens the preview.
    if (watched == m_content && m_state == State::Shown && event->type() == QEvent::MouseButtonRelease) {
        auto* image = static_cast<DataSavingImage*>(m_content);
        if (image->imageView() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) openPreview();
    }
    return QWidget::eventFilter(watched, event);
}
