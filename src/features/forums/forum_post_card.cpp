#include "features/forums/forum_post_card.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

ForumPostCard::ForumPostCard(Inputs inputs, QWidget* parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("forumPostCardTitle"));
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    rebuild();
}

void ForumPostCard::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    rebuild();
}

void ForumPostCard::rebuild()
{
    if (auto* title = findChild<QLabel*>(QStringLiteral("forumPostCardTitle"))) title->setText(m_inputs.post.title);
}
