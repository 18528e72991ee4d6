#pragma once

#include <QFrame>
#include <QMargins>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Cuts a changelog's markdown into blocks of whole lines at safe places
// (blank lines outside fenced blocks, long list runs).
QStringList splitMarkdownIntoChunks(const QString& markdown);

// The changelog box's height for the window that shows context: 0.45 of the
// window's height, kept between 160 and 440.
int changelogBoxHeight(const QWidget* context);

// A changelog in a bounded box: a short static preview, or a scrolling view
// that renders the blocks a few at a time as the user scrolls.
class ChangelogView : public QFrame
{
    Q_OBJECT
public:
    ChangelogView(const QString& markdown, int maxHeight, bool scrollable, int previewLength, QMargins insets,
                  QWidget* parent = nullptr);

    void setMarkdown(const QString& markdown);
};

// The whole changelog in a dialog with the single OK button; completes when
// the dialog is closed.
QCoro::Task<void> showChangelogDialog(QWidget* context, QString markdown, QString subtitle, QString title);
