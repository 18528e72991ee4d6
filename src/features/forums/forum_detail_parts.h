#pragma once

#include "features/forums/forum_action_menu.h"
#include "features/forums/forum_detail_controller.h"
#include "models/forum_records.h"
#include "ui/kit_glyphs.h"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>

class AppLocalizations;
class QLabel;
class QLayout;
class QToolButton;

// The small pieces the forum page is built from.
namespace ForumDetailParts {

// A flat icon button whose tip is also read aloud.
QToolButton* iconButton(KitGlyph glyph, KitRole role, const QString& tip, QWidget* parent);
QLabel* plainLabel(const QString& text, QWidget* parent);
// A titled section that opens and closes by its header.
QWidget* expandable(const QString& title, const QIcon& icon, QWidget* content, bool expanded,
                    std::function<void(bool)> onToggled, QWidget* parent);
// Empties a layout; its widgets are hidden at once and deleted later.
void clearLayout(QLayout* layout);
// What the snackbar says about the outcome of an action.
QString noticeText(ForumDetailController::Notice notice, const AppLocalizations& l10n);

// The page's header: back, the forum's picture and name, then writing a post
// (beside a post pane), the member list (forum administrators) and the menu.
struct HeaderInputs {
    enum class Look { banner, topBar, plain };
    Look look = Look::plain;
    int height = 56;
    std::optional<Forum> forum;
    bool newPost = false;
    bool members = false;
    ForumActionMenu::Inputs menu;
    std::function<void()> onBack;
    std::function<void()> onNewPost;
    std::function<void()> onMembers;
};
QWidget* header(HeaderInputs inputs, QWidget* parent);

// The narrow header: the forum's colours darkened from the top (36 %) to the
// bottom (70 %) so that the white title stays readable.
class Banner : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The wide top bar: a diagonal gradient from the primary to the tertiary container colour.
class TopBar : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ForumDetailParts
