#include "features/forums/forum_list_screen.h"

#include <QLabel>
#include <QVBoxLayout>

ForumScreen::ForumScreen(bool compact, QWidget* parent) : QWidget(parent), m_compact(compact)
{
    setObjectName(QStringLiteral("forumListScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Forum"), this));
}

ForumScreen::~ForumScreen() = default;
