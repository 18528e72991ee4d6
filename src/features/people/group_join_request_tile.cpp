/*
 * Builds one row from a join request's JSON: a badge, the name above a subtitle, and two buttons.
 * The constructor does all the reading once, and leniently: a missing or mistyped field becomes an
 * empty text or an empty rid instead of an exception. Clicks leave the tile only through
 * answered(), carrying the rid taken at construction, so the server call is up to whoever listens.
 */
#include "features/people/group_join_request_tile.h"

#include "base/app_localizations.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A request that is no object, an absent key and a value of another type such as null or a number
// all give an empty string.
QString requestText(const OvJson& request, const char* key)
{
    if (!request.is_object()) return {};
    const auto it = request.find(key);
    return it != request.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

} // namespace

GroupJoinRequestTile::GroupJoinRequestTile(const OvJson& request, QWidget* parent) : QWidget(parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (request.is_object()) {
        const auto it = request.find("rid");
        if (it != request.end() && it->is_number_integer()) m_rid = it->get<qint64>();
    }
    // With rid 17 the name is "groupJoinRequest-17"; without a rid it ends at the dash.
    setObjectName(QStringLiteral("groupJoinRequest-%1").arg(m_rid ? QString::number(*m_rid) : QString()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 8, 4, 8);
    row->setSpacing(12);
    auto* badge = new QLabel(this);
    badge->setPixmap(kitGlyphBadge(this, KitGlyph::personAdd, 40, 22));
    row->addWidget(badge, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title = new QLabel(requestText(request, "username"), this);
    // The text comes from the request, so plain format keeps QLabel from detecting and rendering
    // markup in it.
    m_title->setTextFormat(Qt::PlainText);
    texts->addWidget(m_title);
    const QString inviter = requestText(request, "inviter_name");
    QString subtitle = inviter.isEmpty() ? l10n.groupManageDirectRequest() : l10n.groupManageInvitedBy(inviter);
    const QString message = requestText(request, "message").trimmed();
    // The note was trimmed first, so a blank one adds no line; " hi " adds a newline and "hi"
    // below the origin of the request.
    if (!message.isEmpty()) subtitle += u'\n' + message;
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    QPalette palette = m_subtitle->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_subtitle->setPalette(palette);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    const auto button = [this](KitGlyph glyph, KitRole role, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setIcon(kitGlyphIcon(glyph, role));
        b->setIconSize(QSize(22, 22));
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        return b;
    };
    m_approve = button(KitGlyph::check, KitRole::primary, l10n.groupManageApprove());
    m_approve->setObjectName(QStringLiteral("groupRequestApprove"));
    m_reject = button(KitGlyph::close, KitRole::error, l10n.groupManageReject());
    m_reject->setObjectName(QStringLiteral("groupRequestReject"));
    row->addWidget(m_approve, 0, Qt::AlignVCenter);
    row->addWidget(m_reject, 0, Qt::AlignVCenter);
    connect(m_approve, &QToolButton::clicked, this, [this] {
        // Without a rid there is no request to name, so the click does nothing.
        if (m_rid) Q_EMIT answered(*m_rid, true);
    });
    connect(m_reject, &QToolButton::clicked, this, [this] {
        if (m_rid) Q_EMIT answered(*m_rid, false);
    });
}
