/*
 * Collects the details of a new group on an overlay page and sends them to the server. open()
 * builds the page, lays it over the window and waits on the completer, which closeWith() and the
 * destructor complete. The outcome lives in m_result, shared with open() so that it can be read
 * after the page is gone. In create(), m_creating keeps out a second run, and m_closed stops work
 * on a page that is closed but not yet deleted.
 */
#include "features/people/group_create_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/route_page_completer.h"
#include "ui/form_field.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/kit_switch.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/plain_page_overlay.h"
#include "ui/surface_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcGroupCreate, "GroupCreateScreen")

namespace {

// A switch with its title and subtitle, the whole row toggling it.
QWidget* createSwitchRow(KitSwitch* toggle, const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* heading = new QLabel(title, row);
    heading->setTextFormat(Qt::PlainText);
    texts->addWidget(heading);
    auto* note = new QLabel(subtitle, row);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    QPalette muted = note->palette();
    muted.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    note->setPalette(muted);
    texts->addWidget(note);
    layout->addLayout(texts, 1);
    // The switch arrives without a parent; from here the row owns it and deletes it with itself.
    toggle->setParent(row);
    toggle->setAccessibleName(title);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

GroupCreateScreen::GroupCreateScreen(QWidget* parent)
    : QWidget(parent), m_completer(std::make_shared<RoutePageCompleter>()), m_result(std::make_shared<bool>(false))
{
    setObjectName(QStringLiteral("groupCreateScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QVBoxLayout* column = surfacePageColumn(this);

    auto* bar = new PageTitleBar(l10n.convCreateGroup(), PageTitleBar::Back::own, l10n.convClose(), this);
    bar->titleLabel()->setObjectName(QStringLiteral("groupCreateTitle"));
    m_close = bar->backButton();
    m_close->setObjectName(QStringLiteral("groupCreateClose"));
    m_close->setIcon(kitGlyphIcon(KitGlyph::close, KitRole::onSurface));
    connect(bar, &PageTitleBar::backClicked, this, [this] { closeWith(false); });
    column->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* form = new QWidget(scroll);
    form->setMaximumWidth(600);
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(16, 12, 16, 24);
    fields->setSpacing(12);

    m_name = new FormField(l10n.groupCreateName(), kitGlyphIcon(KitGlyph::group, KitRole::onSurfaceVariant),
                           FormField::Echo::normal, form);
    m_name->setObjectName(QStringLiteral("groupCreateName"));
    fields->addWidget(m_name);

    auto* introCaption = new QLabel(l10n.groupCreateIntroduction(), form);
    introCaption->setTextFormat(Qt::PlainText);
    auto* introRow = new QHBoxLayout();
    auto* introIcon = new QLabel(form);
    introIcon->setPixmap(kitGlyphIcon(KitGlyph::info, KitRole::onSurfaceVariant).pixmap(20, 20));
    introRow->addWidget(introIcon, 0, Qt::AlignTop);
    m_introduction = new QPlainTextEdit(form);
    m_introduction->setObjectName(QStringLiteral("groupCreateIntroduction"));
    m_introduction->setPlaceholderText(l10n.groupCreateIntroduction());
    // Tab moves on to the next field instead of entering a tab character.
    m_introduction->setTabChangesFocus(true);
    const int lineHeight = m_introduction->fontMetrics().lineSpacing();
    m_introduction->setFixedHeight(lineHeight * 3 + 16); // three lines in view
    introRow->addWidget(m_introduction, 1);
    fields->addWidget(introCaption);
    fields->addLayout(introRow);

    m_hint = new FormField(l10n.groupCreateJoinHint(), kitGlyphIcon(KitGlyph::login, KitRole::onSurfaceVariant),
                           FormField::Echo::normal, form);
    m_hint->setObjectName(QStringLiteral("groupCreateJoinHint"));
    fields->addWidget(m_hint);

    m_directJoin = new KitSwitch();
    m_directJoin->setObjectName(QStringLiteral("groupCreateDirectJoin"));
    m_directJoin->setCheckable(true);
    m_directJoin->setChecked(false);
    fields->addWidget(
        createSwitchRow(m_directJoin, l10n.groupCreateAllowDirect(), l10n.groupCreateAllowDirectNote(), form));
    m_review = new KitSwitch();
    m_review->setObjectName(QStringLiteral("groupCreateReview"));
    m_review->setCheckable(true);
    m_review->setChecked(true);
    fields->addWidget(createSwitchRow(m_review, l10n.groupCreateReview(), l10n.groupCreateReviewNote(), form));

    m_create = new KitButton(KitButton::Kind::filled, l10n.convCreateGroup(), false, form);
    m_create->setObjectName(QStringLiteral("groupCreateButton"));
    connect(m_create, &QPushButton::clicked, this, [this] { create(); });
    m_spinner = new InlineLoadingIndicator(18, 0, m_create);
    m_spinner->setObjectName(QStringLiteral("groupCreateSpinner"));
    m_spinner->move(16, 8);
    fields->addWidget(m_create);
    fields->addStretch();

    auto* centre = new QWidget(scroll);
    auto* centreRow = new QHBoxLayout(centre);
    centreRow->setContentsMargins(0, 0, 0, 0);
    // The form is at most 600 px wide and is centred in the space it gets: a width of 1000 px
    // leaves 200 px on each side.
    centreRow->addWidget(form);
    scroll->setWidget(centre);
    column->addWidget(scroll, 1);
    // Enter in the name field does not go through the button, so disabling the button does not
    // stop it; the guard at the top of create() does.
    connect(m_name->lineEdit(), &QLineEdit::returnPressed, this, [this] { create(); });
    // Hides the spinner and sets the add icon for the idle state.
    refreshButton();
}

// Covers a page destroyed without closeWith(), for instance along with its parent: open() wakes
// and reads the false set at construction. After closeWith() this is a second completion, which
// the completer has to accept.
GroupCreateScreen::~GroupCreateScreen()
{
    m_completer->complete(QVariant());
}

QCoro::Task<bool> GroupCreateScreen::open(QWidget* context)
{
    QWidget* root = KitNavigation::rootOverlay(context);
    // Without a root overlay no page is made, and the answer is the same as for a page left
    // without a creation.
    if (!root) co_return false;
    auto* screen = new GroupCreateScreen(root);
    QWidget* area = nullptr;
    if (AppRouter* router = appRouterOf(context)) area = router->rootNavigator();
    QPointer<GroupCreateScreen> guarded(screen);
    // The overlay keeps this function, so it goes through a QPointer and does nothing once the
    // screen is deleted.
    screen->m_overlay = PlainPageOverlay::installOnLayer(screen, root, area, [guarded] {
        if (guarded) guarded->closeWith(false);
    });
    screen->m_name->lineEdit()->setFocus(Qt::OtherFocusReason);
    // Local copies, because the screen may be deleted by the time the wait ends; neither screen
    // nor context is touched after it.
    const std::shared_ptr<RoutePageCompleter> completer = screen->m_completer;
    const std::shared_ptr<bool> result = screen->m_result;
    // Checked first: a completion that came before the wait would not send its signal again, and
    // open() would miss it.
    if (!completer->isCompleted()) co_await qCoro(completer.get(), &RoutePageCompleter::completed);
    co_return *result;
}

// Only the first call counts. m_closed is set at once, so a nested call, such as one from the
// overlay's callback, returns immediately. The result is written before complete(), which lets
// open() go on and read it. deleteLater() keeps the object until control is back in the event
// loop, so a create() that called this can still return normally.
void GroupCreateScreen::closeWith(bool created)
{
    if (m_closed) return;
    m_closed = true;
    if (m_overlay) m_overlay->release();
    *m_result = created;
    hide();
    deleteLater();
    m_completer->complete(QVariant());
}

// The passed value is ignored: a pop counts as leaving without a group. It returns false when the
// page was already closed.
bool GroupCreateScreen::popWith(const QVariant&)
{
    if (m_closed) return false;
    closeWith(false);
    return true;
}

void GroupCreateScreen::showMessage(const QString& message)
{
    if (m_closed) return;
    OrvaneSnackbarService::instance().show(message);
}

// Draws m_creating on the button, so it has to be called after each change of that flag while the
// page is open.
void GroupCreateScreen::refreshButton()
{
    m_create->setEnabled(!m_creating);
    m_create->setLeadingIcon(m_creating ? QIcon() : kitGlyphIcon(KitGlyph::add, KitRole::onPrimary));
    m_spinner->setVisible(m_creating);
}

// An attempt ends in closeWith(true) or, with the page still open, in createSettled(). A call
// during a running attempt or after closing does nothing, and a page closed during a wait ends the
// attempt without the signal.
QCoro::Task<> GroupCreateScreen::create()
{
    if (m_creating || m_closed) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        showMessage(l10n.groupCreateNameEmpty());
        Q_EMIT createSettled();
        co_return;
    }
    // Blocks a second press while the server document is read.
    m_creating = true;
    refreshButton();
    // Without the document (the request logs why) the name's length is left to the server.
    const std::optional<OvServerConfig> info =
        co_await whileAlive(this, OvApiClient::instance().server().fetchServerInfo());
    // The page may have been closed during the wait while the object is still there, so its
    // widgets are left alone.
    if (m_closed) co_return;
    // Both bounds are allowed: with 2 and 10, lengths 2 and 10 pass while 1 and 11 are refused.
    // The trimmed name is measured, in UTF-16 units.
    if (info && (name.size() < info->minGroupNameLength || name.size() > info->maxGroupNameLength)) {
        m_creating = false;
        refreshButton();
        showMessage(l10n.groupCreateNameBounds(QString::number(info->minGroupNameLength),
                                               QString::number(info->maxGroupNameLength)));
        Q_EMIT createSettled();
        co_return;
    }
    const AuthState& auth = AuthState::instance();
    const qint64 uid = auth.uid().value_or(0);
    const QString password = auth.password().value_or(QString());
    const ApiResult<std::optional<qint64>> created =
        co_await whileAlive(this, OvApiClient::instance().groups().createGroup(
                                      uid, password, name, m_introduction->toPlainText().trimmed(),
                                      m_hint->text().trimmed(), m_directJoin->isChecked(), m_review->isChecked()));
    if (!created.ok()) {
        // Logged even when the page has closed; only the message to the user needs it open.
        qCWarning(lcGroupCreate) << "GroupCreate failed" << qUtf8Printable(created.error().message);
        if (m_closed) co_return;
        showMessage(l10n.convOperationFailed());
    } else {
        if (m_closed) co_return;
        // An answer without an error can still lack a usable id. Only a positive one counts as a
        // created group; null, zero and negative values fall through to the failure message.
        if (const std::optional<qint64>& gid = *created; gid && *gid > 0) {
            // m_creating stays true here, since the closed page takes no further attempt.
            closeWith(true);
            co_return;
        }
        showMessage(l10n.groupCreateFailed());
    }
    // Reached after either failure message; the fields keep their text, so the user can try again.
    m_creating = false;
    refreshButton();
    Q_EMIT createSettled();
}
