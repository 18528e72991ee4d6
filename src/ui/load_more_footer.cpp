/*
 * Stacks a spinner and an end label in one column and shows at most one of them. Both are built up
 * front, and setState switches between them by visibility alone.
 */
#include "ui/load_more_footer.h"

#include "base/app_localizations.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_style.h"

#include <QLabel>
#include <QVBoxLayout>

LoadMoreFooter::LoadMoreFooter(bool isLoading, bool hasMore, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_spinner = new InlineLoadingIndicator(20, 16, this);
    layout->addWidget(m_spinner);
    const AppLocalizations* scoped = AppLocalizations::of(parent);
    // Without localizations for the parent, the English text is used.
    m_end = new QLabel((scoped ? *scoped : AppLocalizations::forKind(AppLocalizations::Kind::En)).kitNoMore(), this);
    m_end->setAlignment(Qt::AlignCenter);
    m_end->setContentsMargins(0, 16, 0, 16);
    QFont small = m_end->font();
    small.setPixelSize(13);
    m_end->setFont(small);
    QPalette palette = m_end->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_end->setPalette(palette);
    layout->addWidget(m_end);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setState(isLoading, hasMore);
}

// Loading wins: (true, false) shows the spinner alone, (false, false) the end text, (false, true)
// neither.
void LoadMoreFooter::setState(bool isLoading, bool hasMore)
{
    m_spinner->setVisible(isLoading);
    m_end->setVisible(!isLoading && !hasMore);
    updateGeometry();
}

bool LoadMoreFooter::showsSpinner() const
{
    // isHidden rather than !isVisible, so the answer holds even while the footer itself is not on
    // screen.
    return !m_spinner->isHidden();
}

bool LoadMoreFooter::showsEndText() const
{
    return !m_end->isHidden();
}
