#include "features/updates/changelog_view.h"

QStringList splitMarkdownIntoChunks(const QString&)
{
    return {};
}

int changelogBoxHeight(const QWidget*)
{
    return 160;
}

ChangelogView::ChangelogView(const QString&, int, bool, int, QMargins, QWidget* parent) : QFrame(parent) {}

void ChangelogView::setMarkdown(const QString&) {}

QCoro::Task<void> showChangelogDialog(QWidget*, QString, QString, QString)
{
    co_return;
}
