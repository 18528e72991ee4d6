/*
 * Puts three questions to the user and turns each answer into a plain value: a post id, a name and
 * description pair, or a bool. Each function is a coroutine that reads its strings from the
 * context, builds its widgets, then suspends until the sheet or dialog closes. Nothing here
 * changes a forum or a post; acting on the answer is left to the caller. Closing without an answer
 * is handled like a refusal.
 */
#include "features/forums/forum_detail_dialogs.h"

#include "base/app_localizations.h"
#include "features/forums/forum_detail_parts.h"
#include "ui/app_sheet.h"
#include "ui/kit_glyphs.h"
#include "ui/orvane_dialogs.h"
#include "ui/sheet_scaffold.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace ForumDetailDialogs {

// The list is taken by value so that the coroutine owns its copy while the sheet is open. Rows
// keep the order of the candidates, and an empty list gives a sheet without rows.
QCoro::Task<std::optional<QString>> choosePostToPin(QWidget* context, QList<ForumPost> candidates)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    // The strings are copied out here so the builder captures plain values and no reference to the
    // localizations.
    const QString untitled = l10n.forumPageUntitled();
    const QString title = l10n.forumPagePinPost();
    // The builder is named: a lambda made inside the awaited expression is
    // destroyed twice by this compiler.
    const AppSheet::Builder builder = [candidates, untitled, title] {
        auto* sheet = new SheetScaffold(title, 0.7);
        sheet->setObjectName(QStringLiteral("forumDetailPinSheet"));
        auto* scroll = new QScrollArea();
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the list follow the width of the viewport, so the expanding rows fill it instead of
        // staying at their size hint.
        scroll->setWidgetResizable(true);
        auto* list = new QWidget(scroll);
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const ForumPost& post : candidates) {
            auto* row = new QToolButton(list);
            row->setObjectName(QStringLiteral("forumDetailPinRow"));
            row->setProperty("postId", post.id);
            row->setAutoRaise(true);
            row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            row->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            row->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 6px 12px; }"));
            // Posts that are already pinned stay in the list and can be chosen; the icon only
            // marks them.
            if (post.isPinned) row->setIcon(kitGlyphIcon(KitGlyph::pushPin, KitRole::primary));
            const QString heading = post.title.isEmpty() ? untitled : post.title;
            // Line breaks and runs of spaces become single spaces, so the preview fits one line:
            // "Hi", a blank line and "all" turn into "Hi all".
            const QString preview = post.content.simplified();
            // Heading and preview are shortened separately, each to 480 pixels, so a long title
            // cannot push out the preview.
            row->setText(QFontMetrics(row->font()).elidedText(heading, Qt::ElideRight, 480) + u'\n' +
                         QFontMetrics(row->font()).elidedText(preview, Qt::ElideRight, 480));
            const QString pid = post.id;
            // The handler captures a copy of the id because it runs long after this loop has
            // ended. The id is a QString, the result type that showAppSheet is asked for below.
            QObject::connect(row, &QToolButton::clicked, sheet, [sheet, pid] { AppSheet::closeWith(sheet, pid); });
            column->addWidget(row);
        }
        // Takes up the spare height, so a few rows stay together at the top.
        column->addStretch(1);
        scroll->setWidget(list);
        sheet->setBody(scroll);
        return sheet;
    };
    const std::optional<QString> chosen = co_await showAppSheet<QString>(context, builder);
    co_return chosen;
}

// The fields start with the forum's current values, so saving without typing returns them
// unchanged. Text comes back as typed, neither trimmed nor checked for being empty.
QCoro::Task<std::optional<ForumEdit>> editForum(QWidget* context, Forum forum)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    // Shared by the coroutine and the field handlers: typing is stored here, so the result can be
    // read after the dialog has closed without touching the form's widgets.
    auto edit = std::make_shared<ForumEdit>(ForumEdit{forum.name, forum.description});
    auto* form = new QWidget();
    form->setObjectName(QStringLiteral("forumDetailEditForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* nameField = new QLineEdit(edit->name, form);
    nameField->setObjectName(QStringLiteral("forumDetailEditTitle"));
    nameField->setPlaceholderText(l10n.forumPageTitleField());
    auto* descriptionField = new QPlainTextEdit(form);
    descriptionField->setObjectName(QStringLiteral("forumDetailEditDescription"));
    descriptionField->setPlainText(edit->description);
    descriptionField->setPlaceholderText(l10n.forumPageDescriptionField());
    // Room for three lines plus 16 pixels: a line spacing of 17 gives 67.
    descriptionField->setFixedHeight(QFontMetrics(descriptionField->font()).lineSpacing() * 3 + 16);
    column->addWidget(ForumDetailParts::plainLabel(l10n.forumPageTitleField(), form));
    column->addWidget(nameField);
    column->addWidget(ForumDetailParts::plainLabel(l10n.forumPageDescriptionField(), form));
    column->addWidget(descriptionField);
    QObject::connect(nameField, &QLineEdit::textChanged, form, [edit](const QString& text) { edit->name = text; });
    // This signal carries no text, unlike the one of QLineEdit, so the handler reads the whole
    // field again.
    QObject::connect(descriptionField, &QPlainTextEdit::textChanged, form,
                     [edit, descriptionField] { edit->description = descriptionField->toPlainText(); });
    OrvaneDialogOptions<bool> options;
    options.content = form;
    options.actions = {{l10n.forumPageCancel(), false, false, false}, {l10n.forumPageSave(), true, true, false}};
    const std::optional<bool> answer =
        co_await showOrvaneInfoDialog<bool>(context, QString(), l10n.forumPageEditForum(), options);
    // Both a refusal and a dialog closed without an answer end here, and whatever was typed is
    // dropped.
    if (!answer.value_or(false)) co_return std::nullopt;
    co_return std::optional<ForumEdit>(*edit);
}

// Gives true only when the dialog returned true; closing it any other way counts as no, so a post
// is never removed by dismissing the question.
QCoro::Task<bool> confirmPostRemoval(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    OrvaneDialogOptions<bool> options;
    options.actions = {{l10n.forumPageCancel(), false, false, false}, {l10n.forumPageDeletePost(), true, true, true}};
    const std::optional<bool> answer = co_await showOrvaneInfoDialog<bool>(context, l10n.forumPageDeletePostQuestion(),
                                                                           l10n.forumPageDeletePost(), options);
    co_return answer.value_or(false);
}

} // namespace ForumDetailDialogs
