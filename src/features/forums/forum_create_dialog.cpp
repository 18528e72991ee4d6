/*
 * Asks for a name and a description, sends them as a request for a new forum and keeps the typed
 * text as a draft meanwhile. showCreateForumDialog loads the draft, makes the request id, shows
 * the dialog in an overlay and waits for its finished signal. Inside the dialog edits go to
 * saveDraft, while publish checks the input, locks the buttons through setBusy and waits for the
 * server. m_busy keeps a second request from starting, and m_draftListening ends the saving once
 * the request was accepted. Waits can outlast the widgets, so the code after them depends on
 * whileAlive or a QPointer.
 */
#include "features/forums/forum_create_dialog.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "session/auth_state.h"
#include "storage/draft_service.h"
#include "ui/form_field.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_snackbar_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

Q_LOGGING_CATEGORY(lcForumCreate, "ForumCreateDialog")

const QString ForumCreateDialog::kDraftType = QStringLiteral("forum_create");
// Type and id are both fixed, so there is one draft for creating a forum, and a newer one takes
// its place.
const QString ForumCreateDialog::kDraftId = QStringLiteral("new");

namespace {

// No draft, a draft that is no object, a missing key and a value that is no string all give an
// empty text, so a damaged draft opens an empty field. The type check matters because
// get<std::string>() throws on other types.
QString forumCreateDraftText(const std::optional<OvJson>& draft, const char* key)
{
    if (!draft || !draft->is_object()) return QString();
    const auto it = draft->find(key);
    if (it == draft->end() || !it->is_string()) return QString();
    return fromStd(it->get<std::string>());
}

} // namespace

ForumCreateDialog::ForumCreateDialog(const QString& name, const QString& introduction, const QString& requestId,
                                     QWidget* parent)
    : QFrame(parent), m_requestId(requestId)
{
    setObjectName(QStringLiteral("forumCreateDialog"));
    setMaximumWidth(OrvaneDialogOverlay::kMaxBodyWidth);
    setMinimumWidth(360);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* layout = new QVBoxLayout(this);
    const int padding = 24;
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(12);

    auto* title = new QLabel(l10n.forumListCreate(), this);
    title->setObjectName(QStringLiteral("forumCreateTitle"));
    title->setWordWrap(true);
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 1.55);
    title->setFont(large);
    layout->addWidget(title);
    layout->addSpacing(4);

    m_name = new FormField(l10n.forumCreateTitleLabel(), QIcon(), FormField::Echo::normal, this);
    m_name->setObjectName(QStringLiteral("forumCreateName"));
    m_name->lineEdit()->setPlaceholderText(l10n.forumCreateNameHint());
    m_name->setText(name);
    layout->addWidget(m_name);

    auto* descriptionCaption = new QLabel(l10n.forumCreateDescriptionLabel(), this);
    descriptionCaption->setTextFormat(Qt::PlainText);
    layout->addWidget(descriptionCaption);
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("forumCreateDescription"));
    m_description->setPlaceholderText(l10n.forumCreateDescriptionHint());
    // Tab moves on to the buttons instead of putting a tab character into the description.
    m_description->setTabChangesFocus(true);
    m_description->setPlainText(introduction);
    // Three text lines plus 16 pixels for the frame and margins: a line spacing of 18 gives 70.
    m_description->setFixedHeight(QFontMetrics(m_description->font()).lineSpacing() * 3 + 16);
    layout->addWidget(m_description);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addStretch(1);
    m_cancel = new KitButton(KitButton::Kind::text, l10n.forumCreateCancel(), false, this);
    m_cancel->setObjectName(QStringLiteral("forumCreateCancel"));
    m_publish = new KitButton(KitButton::Kind::filled, l10n.forumCreatePublish(), false, this);
    m_publish->setObjectName(QStringLiteral("forumCreatePublish"));
    // The spinner is a child of the button but in no layout, so setBusy has to place it by hand.
    m_spinner = new InlineLoadingIndicator(16, 0, m_publish);
    m_spinner->hide();
    actions->addWidget(m_cancel);
    actions->addWidget(m_publish);
    layout->addSpacing(4);
    layout->addLayout(actions);

    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (!m_busy) Q_EMIT finished(false);
    });
    connect(m_publish, &QAbstractButton::clicked, this, [this] { publish(); });
    // Return in the name field takes the same way as the button, including the checks in publish.
    connect(m_name->lineEdit(), &QLineEdit::returnPressed, this, [this] { publish(); });
    // Connected after the fields were filled, so putting the stored draft into them does not count
    // as an edit and is not saved again.
    connect(m_name->lineEdit(), &QLineEdit::textChanged, this, &ForumCreateDialog::saveDraft);
    connect(m_description, &QPlainTextEdit::textChanged, this, &ForumCreateDialog::saveDraft);
}

// Uid 42 at 1700000000000000 microseconds gives "42-1700000000000000". The uid keeps two users
// apart who ask at the same moment, the time keeps apart two openings by one user.
QString ForumCreateDialog::makeRequestId(qint64 uid)
{
    const qint64 micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return QString::number(uid) + u'-' + QString::number(micros);
}

// Stores the text as typed, without trimming, so a reopened dialog shows just what was left there.
void ForumCreateDialog::saveDraft()
{
    if (!m_draftListening) return;
    OvJson data = OvJson::object();
    data["name"] = toStd(m_name->text());
    data["introduction"] = toStd(m_description->toPlainText());
    DraftService::instance().saveDraft(kDraftType, kDraftId, std::move(data));
}

// Locks or frees both buttons. The text fields stay editable, so edits made during a request still
// reach the draft.
void ForumCreateDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_cancel->setEnabled(!busy);
    m_publish->setEnabled(!busy);
    // The label is emptied to leave the space to the spinner, and comes back when the work ends.
    m_publish->setText(busy ? QString() : AppLocalizations::forContext(this).forumCreatePublish());
    if (busy) {
        // Half of the space left over on each axis: a spinner 16 wide in a button 100 wide starts
        // at x = 42.
        m_spinner->setGeometry(QRect(QPoint(0, 0), m_spinner->sizeHint())
                                   .translated((m_publish->width() - m_spinner->sizeHint().width()) / 2,
                                               (m_publish->height() - m_spinner->sizeHint().height()) / 2));
    }
    m_spinner->setVisible(busy);
}

QCoro::Task<> ForumCreateDialog::publish()
{
    // Disabling the button is not enough, since Return in the name field also leads here.
    if (m_busy) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Trimmed first, so a name of spaces only counts as empty.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_name->setError(l10n.forumCreateNameRequired());
        // Setting or clearing the error changes the height the dialog needs, so refit follows
        // both.
        refit();
        m_name->lineEdit()->setFocus(Qt::OtherFocusReason);
        Q_EMIT publishDone(false, false);
        co_return;
    }
    m_name->setError(QString());
    refit();
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    // Without a uid and password no request can be made: the dialog closes with false, and the
    // draft stays for the next opening.
    if (!uid || !password) {
        Q_EMIT publishDone(false, false);
        Q_EMIT finished(false);
        co_return;
    }
    setBusy(true);
    const QString introduction = m_description->toPlainText().trimmed();
    const QString requestId = m_requestId;
    // The lines after this wait use members with no check of their own, so the call has to stay
    // wrapped in whileAlive.
    const bool accepted = co_await whileAlive(
        this, OvApiClient::instance().forums().createForum(*uid, *password, name, introduction, requestId));
    if (!accepted) {
        qCWarning(lcForumCreate) << "ForumCreateDialog: createForum refused";
        // The dialog becomes usable again with its text, draft and request id unchanged, so the
        // next press sends the same id.
        setBusy(false);
        OrvaneSnackbarService::instance().show(l10n.forumCreateFailed());
        Q_EMIT publishDone(true, false);
        co_return;
    }
    // The request is in the queue: the draft goes, and later edits are no draft.
    m_draftListening = false;
    // The listening flag goes down before this wait; the other way round, an edit made during it
    // could write the draft anew.
    co_await whileAlive(this, DraftService::instance().clearDraft(kDraftType, kDraftId));
    // Busy is not lifted on this path, so Return cannot send a second request while the dialog
    // closes.
    Q_EMIT publishDone(true, true);
    Q_EMIT finished(true);
}

void ForumCreateDialog::refit()
{
    // The error line under the title changes the height; the dialog keeps its centre.
    if (!isVisible()) return;
    // Brings the layout up to date first; the size hints read below could otherwise still be those
    // from before the change.
    layout()->activate();
    const QPoint centre = geometry().center();
    const int height = std::max(sizeHint().height(), minimumSizeHint().height());
    if (height == this->height()) return;
    // With a height of 300 and the top at 250 the centre is at 399; a new height of 320 then puts
    // the top at 240, so the dialog grows both ways.
    QRect frame(0, 0, width(), height);
    frame.moveCenter(centre);
    setGeometry(frame);
}

void ForumCreateDialog::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The focus is set on the next turn of the event loop, after the showing is done. With this as
    // the context the call is dropped if the dialog is destroyed first, and the visibility is
    // asked again because it may have been hidden.
    QTimer::singleShot(0, this, [this] {
        if (m_name->lineEdit()->isVisible()) m_name->lineEdit()->setFocus(Qt::OtherFocusReason);
    });
}

// Fills only the rounded shape; the corners outside it are left unpainted.
void ForumCreateDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 28, 28);
    painter.fillPath(shape, KitStyle::color(this, KitRole::surfaceContainerHigh));
}

// Gives false for a null context and for one that is destroyed while the draft loads; in both
// cases no dialog appears.
QCoro::Task<bool> showCreateForumDialog(QWidget* context)
{
    if (!context) co_return false;
    QPointer<QWidget> guard(context);
    const std::optional<OvJson> draft =
        co_await DraftService::instance().loadDraft(ForumCreateDialog::kDraftType, ForumCreateDialog::kDraftId);
    if (!guard) co_return false;
    const QString name = forumCreateDraftText(draft, "name");
    const QString introduction = forumCreateDraftText(draft, "introduction");
    // Made once here and not in publish, so all attempts of this opening share it. Without a
    // signed-in user the uid part is 0.
    const QString requestId = ForumCreateDialog::makeRequestId(AuthState::instance().uid().value_or(0));
    const OrvaneDialogOverlay::BodyBuilder builder = [name, introduction,
                                                      requestId](const OrvaneDialogOverlay::OnPop& onPop) -> QWidget* {
        auto* dialog = new ForumCreateDialog(name, introduction, requestId);
        QObject::connect(dialog, &ForumCreateDialog::finished, dialog, [onPop](bool accepted) { onPop(accepted); });
        return dialog;
    };
    const QVariant value = co_await OrvaneDialogOverlay::show(guard, builder, false);
    // A dialog closed without an answer gives an invalid value, which counts as not accepted.
    const bool accepted = value.isValid() && value.toBool();
    // The context may have gone while the dialog was open. Then just the message is left out, and
    // the caller still learns the result.
    if (accepted && guard)
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(guard).forumCreateSubmitted());
    co_return accepted;
}
