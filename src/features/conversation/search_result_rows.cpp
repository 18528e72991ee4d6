/*
 * Builds the widgets of search results and the parts around them. The user, group and message rows
 * start from the same frame, add a leading picture, fill a text column and only then add that
 * column to the row. Widgets get their parent on creation, so Qt deletes them along with it, while
 * fieldRow returns a layout that the caller has to install. Colours and localised texts are read
 * while a row is being built.
 */
#include "features/conversation/search_result_rows.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/conversation/room_time_format.h"
#include "features/conversation/round_picture_avatar.h"
#include "ui/animated_progress_bar.h"
#include "ui/elided_label.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/ov_search_field.h"
#include "ui/text_controller.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

QLabel* searchRowTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("searchRowTitle"));
    // QLabel guesses between plain and rich text by default; this shows a name that contains tags
    // exactly as it was typed.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setText(text);
    label->setMinimumWidth(0);
    // Ignored drops the text's own width from the layout's sums, so a long name cannot make the
    // row wider than the list.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

ElidedLabel* searchRowLine(const QString& text, QWidget* parent)
{
    auto* line = new ElidedLabel(parent);
    line->setObjectName(QStringLiteral("searchRowSubtitle"));
    line->setText(text);
    line->setColor(KitStyle::color(parent, KitRole::onSurfaceVariant));
    return line;
}

// Makes the shared skeleton of a row and hands back its two layouts. The outer layout belongs to
// the row, but the text column has no parent yet: the caller adds the leading picture first and
// then the column with addLayout, which settles both the order from left to right and the
// ownership. Until then the column cannot give its widgets a parent, which is why the callers pass
// the row to each label.
QWidget* searchRowFrame(QWidget* parent, QHBoxLayout** rowOut, QVBoxLayout** textOut)
{
    auto* row = new QWidget(parent);
    // The attribute also covers the child widgets, so a click on the avatar or a label goes
    // through to the list's viewport and hits the item.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(16);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    text->setContentsMargins(0, 0, 0, 0);
    *rowOut = layout;
    *textOut = text;
    return row;
}

// A small badge: the text at 12 px on the secondary container colour, rounded.
QLabel* searchRowBadge(const QString& text, QWidget* parent)
{
    auto* badge = new QLabel(text, parent);
    badge->setObjectName(QStringLiteral("searchJoinBadge"));
    badge->setTextFormat(Qt::PlainText);
    // The colours are written into the style sheet as text, so they stay as they were when the
    // badge was made.
    badge->setStyleSheet(QStringLiteral("QLabel { font-size: 12px; padding: 1px 6px; border-radius: 4px;"
                                        " background: %1; color: %2; }")
                             .arg(KitStyle::color(parent, KitRole::secondaryContainer).name(),
                                  KitStyle::color(parent, KitRole::onSecondaryContainer).name()));
    return badge;
}

} // namespace

namespace SearchResultRows {

std::optional<QString> avatarAddress(const std::optional<QString>& baseUrl, const QString& kind, qint64 id)
{
    // An empty base counts as a missing one. The caller's avatar then gets no address and shows
    // its glyph.
    if (!baseUrl || baseUrl->isEmpty()) return std::nullopt;
    return *baseUrl + QStringLiteral("/avatar/get_avatar/") + kind + u'/' + QString::number(id);
}

// The order decides when both flags are set: direct joining wins over review. Invitation only is
// what remains when neither is set.
QString groupJoinLabel(const GroupSearchEntry& entry, const AppLocalizations& l10n)
{
    if (entry.allowDirectJoin) return l10n.univSearchOpenToJoin();
    if (entry.requireReview) return l10n.univSearchApproval();
    return l10n.univSearchInviteOnly();
}

QWidget* userRow(const UserSearchEntry& user, const std::optional<QString>& avatarUrl, QWidget* parent)
{
    QHBoxLayout* layout = nullptr;
    QVBoxLayout* text = nullptr;
    QWidget* row = searchRowFrame(parent, &layout, &text);
    row->setObjectName(QStringLiteral("searchUserRow"));
    layout->addWidget(new RoundPictureAvatar(KitGlyph::person, kAvatarSize, 24, avatarUrl, row));
    // Equal stretches above and below the text centre it against the avatar, whether or not there
    // is a second line.
    text->addStretch(1);
    text->addWidget(searchRowTitle(user.username, row));
    // An empty sign adds no line at all, so the name alone sits in the middle.
    if (!user.sign.isEmpty()) text->addWidget(searchRowLine(user.sign, row));
    text->addStretch(1);
    layout->addLayout(text, 1);
    return row;
}

QWidget* groupRow(const GroupSearchEntry& group, const std::optional<QString>& avatarUrl, QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(parent);
    QHBoxLayout* layout = nullptr;
    QVBoxLayout* text = nullptr;
    QWidget* row = searchRowFrame(parent, &layout, &text);
    row->setObjectName(QStringLiteral("searchGroupRow"));
    layout->addWidget(new RoundPictureAvatar(KitGlyph::groups, kAvatarSize, 24, avatarUrl, row));
    text->addStretch(1);
    text->addWidget(searchRowTitle(group.groupName, row));
    auto* facts = new QHBoxLayout();
    facts->setSpacing(8);
    // The badge and the member count share one line; the stretch after them keeps both at their
    // natural width on the left.
    facts->addWidget(searchRowBadge(groupJoinLabel(group, l10n), row));
    auto* members = new QLabel(l10n.univSearchMembers(QString::number(group.memberCount)), row);
    members->setObjectName(QStringLiteral("searchGroupMembers"));
    QFont small = members->font();
    small.setPixelSize(12);
    members->setFont(small);
    QPalette palette = members->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(row, KitRole::onSurfaceVariant));
    members->setPalette(palette);
    facts->addWidget(members);
    facts->addStretch(1);
    text->addLayout(facts);
    if (!group.introduction.isEmpty()) text->addWidget(searchRowLine(group.introduction, row));
    text->addStretch(1);
    layout->addLayout(text, 1);
    return row;
}

// Looks through the listed rooms first and stops at the first one with this id and a name. A
// listed room without a name does not end the search for a title; it falls through to the profile
// below.
QString conversationTitle(const QString& roomId)
{
    const ChatDataService& data = ChatDataService::instance();
    for (const ChatRoom& room : data.list().rooms()) {
        if (room.id == roomId && !room.name.isEmpty()) return room.name;
    }
    const std::optional<UserProfile> profile = data.users().get(roomId);
    // The preferences get the best name known so far as the fallback: the username if the cached
    // profile has one, else the bare room id.
    return data.preferences().displayNameForRoom(roomId,
                                                 profile && !profile->username.isEmpty() ? profile->username : roomId);
}

// Unlike the other rows, this one is aligned to the top, because its text may take one or two
// lines and the icon should stay beside the title.
QWidget* messageRow(const QString& title, const QString& text, QWidget* parent, const QDateTime& time)
{
    QHBoxLayout* layout = nullptr;
    QVBoxLayout* column = nullptr;
    QWidget* row = searchRowFrame(parent, &layout, &column);
    row->setObjectName(QStringLiteral("searchMessageRow"));
    auto* icon = new QLabel(row);
    icon->setFixedSize(40, 40);
    icon->setPixmap(kitGlyphBadge(row, KitGlyph::chat, 40, 20));
    layout->addWidget(icon, 0, Qt::AlignTop);
    // The title gets the stretch and the time keeps its natural width, so a long title gives way
    // before the time does.
    if (time.isValid()) {
        auto* titleLine = new QHBoxLayout();
        titleLine->setContentsMargins(0, 0, 0, 0);
        titleLine->setSpacing(8);
        titleLine->addWidget(searchRowTitle(title, row), 1);
        auto* when = new QLabel(row);
        when->setObjectName(QStringLiteral("searchRowTime"));
        when->setTextFormat(Qt::PlainText);
        QFont small = when->font();
        // pointSizeF is -1 for a font sized in pixels, hence the fixed 9. A 10 point font becomes
        // 8.5.
        small.setPointSizeF(small.pointSizeF() > 0 ? small.pointSizeF() * 0.85 : 9);
        when->setFont(small);
        when->setText(formatRoomTime(time, QDateTime::currentDateTimeUtc(), AppLocalizations::forContext(row)));
        QPalette timePalette = when->palette();
        timePalette.setColor(QPalette::WindowText, KitStyle::color(row, KitRole::onSurfaceVariant));
        when->setPalette(timePalette);
        titleLine->addWidget(when, 0, Qt::AlignRight | Qt::AlignVCenter);
        column->addLayout(titleLine);
    } else {
        column->addWidget(searchRowTitle(title, row));
    }
    auto* body = new QLabel(row);
    body->setObjectName(QStringLiteral("searchRowSubtitle"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // At most two lines: the text is cut where a third would start.
    const QFontMetrics metrics(body->font());
    // With a line spacing of 18 this allows 38 px: two lines and 2 px to spare.
    body->setMaximumHeight(metrics.lineSpacing() * 2 + 2);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QString shown = text;
    // Line breaks would use up the two lines early: three short lines become one run of words that
    // can fit on a single line.
    shown.replace(u'\n', u' ');
    body->setText(shown);
    QPalette palette = body->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(row, KitRole::onSurfaceVariant));
    body->setPalette(palette);
    column->addWidget(body);
    column->addStretch(1);
    layout->addLayout(column, 1);
    return row;
}

// Without selection no highlight is drawn behind the row widgets, yet the list still reports
// clicks on its items.
QListWidget* resultList(const QString& objectName, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(objectName);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // HexArgb is needed because the default colour name leaves out the alpha, which would draw the
    // line at full strength.
    list->setStyleSheet(
        QStringLiteral("QListWidget::item { border-bottom: 1px solid %1; }")
            .arg(KitStyle::withAlpha(KitStyle::color(parent, KitRole::outlineVariant), 0.5).name(QColor::HexArgb)));
    return list;
}

// The field takes all spare width and trailing keeps its own. The layout has no parent until the
// caller adds it to another layout or sets it on a widget.
QHBoxLayout* fieldRow(OVSearchField* field, QWidget* trailing)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    row->addWidget(field, 1);
    if (trailing) row->addWidget(trailing);
    return row;
}

// Returns the strip and passes the bar out through the reference. The strip owns the bar, so the
// pointer is valid only as long as the strip lives.
QWidget* progressSlot(int height, const QString& barName, AnimatedProgressBar*& bar, QWidget* parent)
{
    auto* slot = new QWidget(parent);
    // The height is fixed on the strip itself, since a hidden bar takes no space in the layout.
    slot->setFixedHeight(height);
    auto* row = new QVBoxLayout(slot);
    row->setContentsMargins(0, 0, 0, 0);
    bar = new AnimatedProgressBar(slot);
    bar->setObjectName(barName);
    bar->setProgress(std::nullopt, KitStyle::color(parent, KitRole::primary));
    bar->setFixedHeight(height);
    bar->hide();
    row->addWidget(bar);
    return slot;
}

} // namespace SearchResultRows
