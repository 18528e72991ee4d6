/*
 * Shows a search field for groups and turns the answer into tappable rows that lead to a group's
 * page. A submit from the field, the arrow button or a pull on the list runs the same search,
 * which reads the text controller, asks the server by id or by name, and stores the rows.
 * Rendering then rebuilds the page from the stored loading flag, searched flag, results and avatar
 * base address, so these are set before it is called. The base address is fetched separately and
 * may arrive after the rows.
 */
#include "features/people/group_search_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/people/group_values.h"
#include "features/people/profile_picture_widget.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/empty_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/layout_items.h"
#include "ui/ov_search_field.h"
#include "ui/page_title_bar.h"
#include "ui/pull_to_refresh.h"
#include "ui/text_controller.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcGroupSearch, "GroupSearchScreen")

namespace {

// Mouse events pass through the label, so a click on the text reaches the row button underneath.
QLabel* searchRowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // server text is never markup
    label->setText(text);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Yields text only when the stored value really is a string. A missing key or a number such as 42
// gives an empty string instead of being converted, and the callers for the hint and introduction
// then leave their line out.
QString searchRowText(const QVariantMap& group, const char* key)
{
    const QVariant value = group.value(QString::fromLatin1(key));
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

// One line, cut with an ellipsis at the label's width.
class SearchRowLine : public QLabel
{
public:
    // Keeps the whole text in m_full because the label's own text is replaced by the cut version.
    // Eliding from text() instead would lose characters for good after the first narrow layout.
    SearchRowLine(const QString& text, QWidget* parent) : QLabel(parent), m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setMinimumWidth(40);
        // The ignored horizontal policy keeps a long text from widening the row, and keeps the
        // setText in resizeEvent from feeding a new preferred width back into the layout.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text.toHtmlEscaped()); // a tooltip may read markup: server text is escaped
        setText(text);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from the full text each time, so a line that was shortened grows back when the
        // window widens.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

} // namespace

GroupSearchScreen::GroupSearchScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("groupSearchScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // The router lays its back control over the top left corner, where the
    // title bar leaves room for it.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* bar = new PageTitleBar(l10n.groupSearchTitle(), PageTitleBar::Back::router, QString(), this);
    bar->titleLabel()->setObjectName(QStringLiteral("groupSearchTitle"));
    grid->addWidget(bar, 0, 0);

    m_controller = new TextController(QString(), this);
    OVSearchField::Params params;
    params.hint = l10n.groupSearchHint();
    params.autofocus = true;
    // The submitted text is ignored since search() reads the controller itself, which lets the
    // button and the pull gesture share the same entry.
    params.onSubmitted = [this](const QString&) { search(); };
    m_field = new OVSearchField(m_controller, params, this);
    m_field->setObjectName(QStringLiteral("groupSearchField"));
    m_submit = new QToolButton(this);
    m_submit->setObjectName(QStringLiteral("groupSearchSubmit"));
    m_submit->setIcon(kitGlyphIcon(KitGlyph::arrowForward, KitRole::primary));
    m_submit->setIconSize(QSize(22, 22));
    m_submit->setAutoRaise(true);
    m_submit->setToolTip(l10n.groupSearchHint());
    m_submit->setAccessibleName(l10n.groupSearchHint());
    connect(m_submit, &QToolButton::clicked, this, [this] { search(); });
    auto* fieldRow = new QHBoxLayout();
    fieldRow->setContentsMargins(16, 8, 12, 4);
    fieldRow->addWidget(m_field, 1);
    fieldRow->addWidget(m_submit);
    grid->addLayout(fieldRow, 1, 0);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("groupSearchProgress"));
    // An equal minimum and maximum makes Qt draw a busy indicator with no percentage.
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(2);
    grid->addWidget(m_bar, 2, 0);

    m_empty = new EmptyState({kitGlyphIcon(KitGlyph::search, KitStyle::color(this, KitRole::onSurfaceVariant), 48),
                              l10n.groupSearchStart(),
                              {},
                              nullptr,
                              false});
    m_empty->setObjectName(QStringLiteral("groupSearchEmpty"));
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_listHost = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    // This stretch stays the last layout item and pushes the rows to the top; render() inserts in
    // front of it by using count() - 1.
    m_listLayout->addStretch(1);
    scroll->setWidget(m_listHost);
    // The pull callback holds a guarded pointer rather than this, so a pull that fires once the
    // screen is gone does nothing. Its task ends only when the search it awaits has ended.
    QPointer<GroupSearchScreen> guarded(this);
    m_pull = new PullToRefresh(
        scroll,
        [guarded]() -> QCoro::Task<void> {
            if (guarded) co_await whileAlive(guarded, guarded->search());
        },
        false);
    m_body = new LoadStateBody({new InlineLoadingIndicator(32, 0), nullptr, m_empty, m_pull}, this);
    grid->addWidget(m_body, 3, 0);
    grid->setRowStretch(3, 1);
    // Needs the progress bar, list layout, empty state and body, so it comes after all of them are
    // built. With no results and no search yet, it shows the start prompt.
    render();
    loadBaseUrl();
}

QCoro::Task<> GroupSearchScreen::loadBaseUrl()
{
    try {
        const QString base = co_await whileAlive(this, OvApiClient::instance().transport().getBaseUrl());
        m_baseUrl = base;
        // Rows built before the address was known have no avatar URL, so they are rebuilt. Without
        // results nothing needs redoing, as later rows read m_baseUrl when they are built.
        if (!m_results.isEmpty()) render();
    } catch (const std::exception& e) {
        qCWarning(lcGroupSearch) << "GroupSearch: getBaseUrl failed" << e.what();
    }
}

// Direct join is tested first and wins: a group with both flags set reads as open, one with only
// require_review as needing approval, and one with neither as invite only.
QString GroupSearchScreen::joinLabel(const QVariantMap& group, QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    if (GroupValues::truthy(group.value(QStringLiteral("allow_direct_join")))) return l10n.groupSearchOpen();
    if (GroupValues::truthy(group.value(QStringLiteral("require_review")))) return l10n.groupSearchApproval();
    return l10n.univSearchInviteOnly();
}

// Reads the whole query as a signed decimal or 0x-prefixed number. Mixed text such as "12ab"
// matches neither pattern, and digits too large for 64 bits fail the conversion; both give
// nullopt, so search() uses the text as a name.
std::optional<qint64> GroupSearchScreen::queryAsId(const QString& query)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^[+-]?0[xX][0-9a-fA-F]+$"));
    bool ok = false;
    qint64 value = 0;
    if (decimal.match(query).hasMatch()) {
        value = query.toLongLong(&ok, 10);
    } else if (hex.match(query).hasMatch()) {
        const bool negative = query.startsWith(u'-');
        // Takes what follows the x, leaving sign and prefix behind: "-0x1F" has its x at index 2,
        // so mid(3) gives "1F", which is 31 and becomes -31 below.
        const QString digits = query.mid(query.indexOf(u'x', 0, Qt::CaseInsensitive) + 1);
        value = digits.toLongLong(&ok, 16);
        if (negative) value = -value;
    }
    if (!ok) return std::nullopt;
    return value;
}

// Blank text returns to the start prompt without a request. Otherwise the loading state is shown
// first, then the results or a cleared list. Both paths emit searchSettled after rendering, so a
// listener sees the finished page.
QCoro::Task<> GroupSearchScreen::search()
{
    const QString text = m_controller->text().trimmed();
    if (text.isEmpty()) {
        m_results.clear();
        m_searched = false;
        m_loading = false;
        render();
        Q_EMIT searchSettled();
        co_return;
    }
    m_loading = true;
    m_searched = true;
    render();
    const std::optional<qint64> gid = queryAsId(text);
    std::optional<ApiResult<QList<OvJson>>> found;
    if (gid) {
        found = co_await whileAlive(this, OvApiClient::instance().groups().infoGroup(*gid));
        // Only an unreadable reply drops the id result and falls through to the name search. Any
        // other error is kept, and so is a successful but empty answer, so the query "123" is not
        // then also tried as a name.
        if (!found->ok() && found->error().code == ApiErrorCode::badReply) {
            // An id lookup answered with no readable row: the text is tried as a name.
            qCDebug(lcGroupSearch) << "GroupSearch: id lookup unreadable, searching by name"
                                   << qUtf8Printable(found->error().message);
            found.reset();
        }
    }
    if (!found) found = co_await whileAlive(this, OvApiClient::instance().groups().searchGroup(text));
    if (found->ok()) {
        QList<QVariantMap> rows;
        for (const OvJson& group : std::as_const(found->value()))
            rows << GroupValues::toVariant(group).toMap();
        m_results = rows;
    } else {
        qCWarning(lcGroupSearch) << "GroupSearch: searchGroup failed" << qUtf8Printable(found->error().message);
        m_results.clear();
    }
    m_loading = false;
    render();
    Q_EMIT searchSettled();
}

void GroupSearchScreen::openGroup(const QVariantMap& group)
{
    // Only a positive id becomes a route.
    const std::optional<qint64> gid = GroupValues::wholeNumber(group.value(QStringLiteral("gid")));
    if (!gid || *gid <= 0) return;
    AppRouter* router = appRouterOf(this);
    if (!router) return;
    // The name travels beside the full row as an extra, and is empty when the row holds no string
    // under groupname.
    const QString name = searchRowText(group, "groupname");
    QVariantMap extra;
    extra.insert(QStringLiteral("initialData"), group);
    extra.insert(QStringLiteral("groupName"), name);
    router->push(QStringLiteral("/group/") + QString::number(*gid), extra);
}

// Dividers and the trailing stretch share the layout with the rows. The stretch item has no
// widget, and dividers lack the row's object name, so both are skipped.
QList<QWidget*> GroupSearchScreen::rows() const
{
    QList<QWidget*> list;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        QWidget* widget = m_listLayout->itemAt(i)->widget();
        if (widget && widget->objectName() == u"groupSearchRow") list << widget;
    }
    return list;
}

void GroupSearchScreen::render()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_bar->setVisible(m_loading);
    // A failed search arrives here as an empty result list, so it is shown through the empty
    // state.
    m_body->setState(LoadStateBody::stateFor(m_loading, false, m_results.isEmpty()));
    // The old rows stay in the layout while a search runs and are replaced only once it has
    // settled.
    if (m_loading) return;
    clearLayoutItems(m_listLayout, 1);
    if (m_results.isEmpty()) {
        m_empty->titleLabel()->setText(m_searched ? l10n.groupSearchNone() : l10n.groupSearchStart());
        return;
    }
    int index = 0;
    for (const QVariantMap& group : std::as_const(m_results)) {
        // Dividers go before every row but the first, so three rows get two lines.
        if (index++ > 0) {
            auto* holder = new QWidget(m_listHost);
            auto* holderRow = new QHBoxLayout(holder);
            // The inset starts the line past the avatar column. It includes the 16 margin and 12
            // spacing set in buildRow(), leaving 48 for the avatar, so these values change
            // together.
            holderRow->setContentsMargins(76, 0, 0, 0);
            auto* divider = new QFrame(holder);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            QPalette palette = divider->palette();
            palette.setColor(QPalette::Window, KitStyle::color(this, KitRole::outlineVariant));
            divider->setPalette(palette);
            holderRow->addWidget(divider);
            m_listLayout->insertWidget(m_listLayout->count() - 1, holder);
        }
        m_listLayout->insertWidget(m_listLayout->count() - 1, buildRow(group));
    }
}

QWidget* GroupSearchScreen::buildRow(const QVariantMap& group)
{
    auto* row = new QPushButton(m_listHost);
    row->setObjectName(QStringLiteral("groupSearchRow"));
    row->setFlat(true);
    const std::optional<qint64> gid = GroupValues::wholeNumber(group.value(QStringLiteral("gid")));
    const bool opens = gid && *gid > 0;
    row->setCursor(Qt::PointingHandCursor);
    row->setEnabled(opens); // a row without a positive id leads nowhere
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);
    // Without an id or a base address the avatar gets an empty URL. With id 42 the path ends in
    // "/group/42".
    const QString url = gid && !m_baseUrl.isEmpty()
                            ? m_baseUrl + QStringLiteral("/avatar/get_avatar/group/") + QString::number(*gid)
                            : QString();
    auto* avatar = new ProfilePictureWidget(url, 24, row);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(avatar, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto* title = searchRowLabel(searchRowText(group, "groupname"), row);
    title->setObjectName(QStringLiteral("groupSearchRowName"));
    QFont semiBold = title->font();
    semiBold.setWeight(QFont::DemiBold);
    title->setFont(semiBold);
    texts->addWidget(title);

    auto* badge = searchRowLabel(joinLabel(group, this), row);
    badge->setObjectName(QStringLiteral("groupSearchRowPolicy"));
    QFont small = badge->font();
    small.setPixelSize(12);
    badge->setFont(small);
    // A small rounded badge in the secondary container colours.
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 1px 8px; }")
                             .arg(KitStyle::color(this, KitRole::secondaryContainer).name(),
                                  KitStyle::color(this, KitRole::onSecondaryContainer).name()));
    texts->addWidget(badge, 0, Qt::AlignLeft);

    const QString hint = searchRowText(group, "enter_hint");
    if (!hint.isEmpty()) {
        auto* line = new SearchRowLine(hint, row);
        line->setObjectName(QStringLiteral("groupSearchRowHint"));
        texts->addWidget(line);
    }
    const QString intro = searchRowText(group, "introduction");
    if (!intro.isEmpty()) {
        auto* line = new SearchRowLine(intro, row);
        line->setObjectName(QStringLiteral("groupSearchRowIntro"));
        // The button's style draws its children's text in its own colour: the muted one is set by style.
        line->setStyleSheet(
            QStringLiteral("QLabel { color: %1; }").arg(KitStyle::color(this, KitRole::onSurfaceVariant).name()));
        texts->addWidget(line);
    }
    layout->addLayout(texts, 1);
    // A push button sizes itself from its own text and icon, not from a layout placed inside it.
    // Without this minimum the stacked texts would be squeezed into the height of an empty button.
    row->setMinimumHeight(layout->sizeHint().height());
    // The group is captured by value, so the click does not depend on m_results, which a later
    // search replaces.
    if (opens) connect(row, &QPushButton::clicked, this, [this, group] { openGroup(group); });
    return row;
}
