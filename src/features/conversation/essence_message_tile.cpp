#include "features/conversation/essence_message_tile.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/conversation/round_picture_avatar.h"
#include "features/messages/bubble_glyphs.h"
#include "session/auth_state.h"
#include "ui/elided_label.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kAvatarSize = 36;
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// text cut to at most maxLines lines of width, the last one ending in an ellipsis when cut.
QString elideToLines(const QString& source, const QFont& font, int width, int maxLines)
{
    // Without a usable width no line can be measured, so the text comes back uncut.
    if (width <= 0) return source;
    QString text = source;
    // QTextLayout breaks lines at the line separator character, not at a plain newline.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString out;
    for (int line = 0; line < maxLines; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) break;
        textLine.setLineWidth(width);
        const QString part = text.mid(textLine.textStart(), textLine.textLength());
        // On the last allowed line with text still left over, everything from that line's start is
        // joined into one line and elided. With maxLines 2, the first line is kept whole and the
        // second shows as much of the remainder as fits, then an ellipsis.
        if (line == maxLines - 1 && textLine.textStart() + textLine.textLength() < text.size()) {
            const QString rest = text.mid(textLine.textStart()).simplified();
            out += QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out += part;
    }
    layout.endLayout();
    return out;
}

} // namespace

QString EssenceMessageTile::formatTime(const QDateTime& time, const QDateTime& now)
{
    static const QString fullFormat = QStringLiteral("yyyy/MM/dd HH:mm");
    static const QString dayFormat = QStringLiteral("MM/dd HH:mm");
    static const QString clockFormat = QStringLiteral("HH:mm");
    const QDateTime local = time.toLocalTime();
    const qint64 elapsedMs = time.msecsTo(now);
    // Counts full 24-hour spans, not calendar days: a message from 23 hours ago gives 0 and shows
    // only the clock, even if it was sent yesterday. Exactly 365 days still gives the form without
    // a year, and 366 adds it. A time ahead of now counts as 0 days.
    const qint64 days = elapsedMs > 0 ? elapsedMs / kDayMs : 0;
    if (days > 365) return local.toString(fullFormat);
    if (days >= 1) return local.toString(dayFormat);
    return local.toString(clockFormat);
}

EssenceMessageTile::Texts EssenceMessageTile::textsFor(qint64 mid, const std::optional<ChatMessage>& message,
                                                       const QDateTime& now)
{
    const AppLocalizations& l10n = AppLocalizations::forContext();
    Texts texts;
    if (!message) {
        // With no message to describe, the id itself is the body, and name, time and avatar stay
        // unset.
        texts.body = QString::number(mid);
        texts.bodyOneLine = true;
        return texts;
    }
    const std::optional<UserProfile>& own = AuthState::instance().profile();
    std::optional<UserProfile> cached;
    // Cached users are keyed by "U" plus the uid, so sender 42 is looked up as "U42". Own messages
    // skip this and use the signed-in profile.
    if (!message->isMe && message->senderUid)
        cached = ChatDataService::instance().users().get(QStringLiteral("U") + QString::number(*message->senderUid));

    // The name carried by the message comes first unless it is blank, then the profile for own
    // messages or the cached user for others. If none applies the name stays unset.
    if (message->senderName && !message->senderName->trimmed().isEmpty())
        texts.name = *message->senderName;
    else if (message->isMe)
        texts.name = own ? own->username : l10n.groupEssenceYou();
    else if (cached)
        texts.name = cached->username;

    // The avatar goes the other way round from the name: profile or cache first, and the message's
    // own sender avatar only when those give none.
    if (message->isMe && own)
        texts.avatarUrl = own->avatar();
    else if (!message->isMe && cached)
        texts.avatarUrl = cached->avatar();
    if (!texts.avatarUrl) texts.avatarUrl = message->senderAvatar;

    // An invalid timestamp leaves the time unset, and the row then has no time label.
    if (message->timestamp.isValid()) texts.time = formatTime(message->timestamp, now);

    if (!message->text.isEmpty() && !message->isDeleted) {
        texts.body = message->text;
        return texts;
    }
    texts.bodyOneLine = true;
    if (!message->media) {
        texts.body = message->isDeleted ? l10n.convRecalled() : QString::number(mid);
        return texts;
    }
    const std::optional<QString>& fileName = message->media->fileName;
    texts.body = fileName && !fileName->isEmpty() ? *fileName : l10n.groupEssenceMedia();
    return texts;
}

EssenceMessageTile::EssenceMessageTile(qint64 mid, const std::optional<ChatMessage>& message,
                                       std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), m_mid(mid), m_texts(textsFor(mid, message, QDateTime::currentDateTimeUtc()))
{
    setObjectName(QStringLiteral("essenceTile"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(12);
    m_avatar = new RoundPictureAvatar(KitGlyph::person, kAvatarSize, 18, m_texts.avatarUrl, this);
    row->addWidget(m_avatar, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    // The head row (name, time) only when it has something to show.
    if (m_texts.name || m_texts.time) {
        auto* head = new QHBoxLayout();
        head->setSpacing(8);
        column->addLayout(head);
        if (m_texts.name) {
            auto* name = new ElidedLabel(this);
            name->setObjectName(QStringLiteral("essenceTileName"));
            QFont font = name->font();
            font.setWeight(QFont::DemiBold);
            name->setFont(font);
            name->setText(*m_texts.name);
            head->addWidget(name);
        }
        if (m_texts.time) {
            auto* time = new QLabel(*m_texts.time, this);
            time->setObjectName(QStringLiteral("essenceTileTime"));
            time->setTextFormat(Qt::PlainText);
            QFont font = time->font();
            font.setPixelSize(11);
            time->setFont(font);
            QPalette palette = time->palette();
            palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
            time->setPalette(palette);
            head->addWidget(time);
        }
        head->addStretch(1);
    }

    m_body = new QLabel(this);
    m_body->setObjectName(QStringLiteral("essenceTileBody"));
    m_body->setTextFormat(Qt::PlainText);
    m_body->setWordWrap(!m_texts.bodyOneLine);
    // Ignoring the horizontal size hint lets the layout alone decide the width. Otherwise the
    // length of the text would influence the very width it is cut to.
    m_body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_body);
    row->addLayout(column, 1);

    // An empty callback means removing is not allowed: no button is made and removeButton()
    // returns null.
    if (onRemove) {
        m_remove = new QToolButton(this);
        m_remove->setObjectName(QStringLiteral("essenceTileRemove"));
        m_remove->setAutoRaise(true);
        m_remove->setIcon(kitGlyphIcon(KitGlyph::deleteOutline, KitStyle::color(this, KitRole::error), 20));
        m_remove->setIconSize(QSize(20, 20));
        m_remove->setToolTip(AppLocalizations::forContext(this).groupEssenceRemove());
        m_remove->setAccessibleName(m_remove->toolTip());
        connect(m_remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
        row->addWidget(m_remove, 0, Qt::AlignVCenter);
    }
    // Gives the label its first text, since it was created empty.
    elideBody();
}

void EssenceMessageTile::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elideBody();
}

void EssenceMessageTile::elideBody()
{
    // 240 stands in while the label has no width. The cut starts from m_texts.body, not from the
    // label's current text, so a row that grows wider gets its words back.
    const int width = m_body->width() > 0 ? m_body->width() : 240;
    const QFont& font = m_body->font();
    if (m_texts.bodyOneLine) {
        m_body->setText(QFontMetrics(font).elidedText(m_texts.body, Qt::ElideRight, width));
        return;
    }
    m_body->setText(elideToLines(m_texts.body, font, width, 2));
}
