/*
 * Builds a page with two cards, one for composing a request and one for reading its outcome.
 * Changes to the method, the switches or AuthState run refreshControls(), which adjusts enabled
 * states and wording but leaves the choices alone. sendRequest() validates the inputs, copies what
 * it needs from the page and the session, and suspends until the call ends. It then stores
 * m_result, from which showResult() rebuilds the sections. m_sending keeps a second request from
 * starting meanwhile.
 */
#include "features/debug/api_test_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/kit_switch.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/symbol_icons.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Both bounds are counted in text lines; buildRequestCard() turns them into pixels for the
// editor's font.
constexpr int kConsoleEditorMinLines = 12;
constexpr int kConsoleEditorMaxLines = 18;

// A read-only, selectable block of monospaced text as tall as its text at the
// width it is given: lines of 1.4 times the font height, long words broken
// anywhere.
class ApiConsoleCodeBox final : public QTextBrowser
{
public:
    // The order matters here. The text goes in before the block format is merged, since the merge
    // reaches only blocks that already exist, and the height is measured last, with line height
    // and margin in place.
    ApiConsoleCodeBox(const QString& text, QWidget* parent) : QTextBrowser(parent)
    {
        setObjectName(QStringLiteral("apiTestCodeBox"));
        setOpenLinks(false);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setPlainText(text);
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(format);
        document()->setDocumentMargin(12);
        fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QTextBrowser::resizeEvent(event);
        fitHeight();
    }

private:
    // Wraps the document at the viewport's width and takes the resulting height, rounded up so
    // that the last line is not cut. A document 100.2 px high with a 1 px frame gives 101 + 2 =
    // 103.
    void fitHeight()
    {
        document()->setTextWidth(viewport()->width());
        const int height = qCeil(document()->documentLayout()->documentSize().height()) + 2 * frameWidth();
        // A new fixed height brings another resizeEvent() and so another call; skipping an
        // unchanged height ends the recursion. With both scroll bars off, the height cannot alter
        // the wrapping width in turn.
        if (height != this->height()) setFixedHeight(height);
    }
};

} // namespace

ApiTestScreen::ApiTestScreen()
{
    setObjectName(QStringLiteral("apiTestScreen"));
    setAutoFillBackground(true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    // The frame has to exist before the two builders run, because each adds its card to it, and
    // the order of those calls is the order of the cards.
    m_frame = new DebugConsoleFrame(this, l10n.apiTestTitle(), QStringLiteral("apiTestBack"), [this] { closePage(); });
    buildRequestCard();
    buildResultCard();

    // Keeps the switches and their notes in step with the session while the page is open. It is
    // connected after both cards are built, as refreshControls() dereferences their widgets.
    connect(&AuthState::instance(), &AuthState::changed, this, &ApiTestScreen::refreshControls);
    applyColours();
    refreshControls();
    setSending(false);
    showResult();
}

QWidget* ApiTestScreen::buildRequestCard()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QVBoxLayout* layout = m_frame->addCard(QStringLiteral("apiTestRequestCard"));
    QWidget* card = layout->parentWidget();
    layout->addWidget(DebugConsoleFrame::label(l10n.apiTestTitle(), card, true, 1.25));
    layout->addWidget(DebugConsoleFrame::label(l10n.apiTestIntro(), card));

    layout->addWidget(DebugConsoleFrame::label(l10n.apiTestEndpoint(), card, true));
    m_endpoint = new QLineEdit(QStringLiteral("/auth/login"), card);
    m_endpoint->setObjectName(QStringLiteral("apiTestEndpoint"));
    layout->addWidget(m_endpoint);
    layout->addWidget(DebugConsoleFrame::label(l10n.apiTestEndpointExample(), card));

    layout->addWidget(DebugConsoleFrame::label(l10n.apiTestMethod(), card, true));
    m_method = new QComboBox(card);
    m_method->setObjectName(QStringLiteral("apiTestMethod"));
    m_method->addItem(requestMethodLabel(OvDebugRequestMethod::get));
    m_method->addItem(requestMethodLabel(OvDebugRequestMethod::post));
    // POST starts selected. The index is set before the signal is connected, because
    // refreshControls() would reach switches and labels that are still null at this point.
    m_method->setCurrentIndex(1);
    connect(m_method, &QComboBox::currentIndexChanged, this, &ApiTestScreen::refreshControls);
    layout->addWidget(m_method);

    // Adds one row with a title over a note and a switch at the right. The new widgets are handed
    // back through the reference parameters into the members; the note stays blank until
    // refreshControls() fills it.
    const auto addSwitch = [card, layout](const QString& title, KitSwitch*& control, QLabel*& note) {
        auto* row = new QHBoxLayout();
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(DebugConsoleFrame::label(title, card));
        note = DebugConsoleFrame::label(QString(), card);
        texts->addWidget(note);
        row->addLayout(texts, 1);
        control = new KitSwitch(card);
        control->setCheckable(true);
        row->addWidget(control, 0, Qt::AlignVCenter);
        layout->addLayout(row);
    };
    addSwitch(l10n.apiTestCredentials(), m_credentials, m_credentialsNote);
    m_credentials->setObjectName(QStringLiteral("apiTestCredentials"));
    m_credentials->setChecked(credentialsExist());
    addSwitch(l10n.apiTestToken(), m_token, m_tokenNote);
    m_token->setObjectName(QStringLiteral("apiTestToken"));
    m_token->setChecked(true);
    addSwitch(l10n.apiTestEncrypt(), m_encrypt, m_encryptNote);
    m_encrypt->setObjectName(QStringLiteral("apiTestEncrypt"));
    m_encrypt->setChecked(true);
    // Connected only after the initial checks above, so setting those does not call
    // refreshControls() before the editor and its label exist.
    for (KitSwitch* control : {m_credentials, m_token, m_encrypt})
        connect(control, &QAbstractButton::toggled, this, &ApiTestScreen::refreshControls);

    m_editorLabel = DebugConsoleFrame::label(QString(), card, true);
    layout->addWidget(m_editorLabel);
    m_editor = new QPlainTextEdit(QStringLiteral("{\n}"), card);
    m_editor->setObjectName(QStringLiteral("apiTestEditor"));
    m_editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int line = QFontMetrics(m_editor->font()).lineSpacing();
    // Frame and document margin count at top and bottom. With a 1 px frame, a margin of 4 and
    // lines of 16 px this is 10, which lets the editor range from 12 * 16 + 10 = 202 to 18 * 16 +
    // 10 = 298 px.
    const int chrome = 2 * (m_editor->frameWidth() + qCeil(m_editor->document()->documentMargin()));
    m_editor->setMinimumHeight(kConsoleEditorMinLines * line + chrome);
    m_editor->setMaximumHeight(kConsoleEditorMaxLines * line + chrome);
    layout->addWidget(m_editor);

    m_send = new KitButton(KitButton::Kind::filled, l10n.apiTestSend(), false, card);
    m_send->setObjectName(QStringLiteral("apiTestSend"));
    m_send->setMinimumHeight(44);
    // A child of the button outside any layout; setSending() places it by hand.
    m_spinner = new InlineLoadingIndicator(18, 0, m_send);
    m_spinner->hide();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without an
    // owner.
    connect(m_send, &QAbstractButton::clicked, this, [this] { sendRequest(); });
    layout->addWidget(m_send);
    return card;
}

QWidget* ApiTestScreen::buildResultCard()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QVBoxLayout* layout = m_frame->addCard(QStringLiteral("apiTestResultCard"));
    QWidget* card = layout->parentWidget();
    layout->addWidget(DebugConsoleFrame::label(l10n.apiTestResult(), card, true, 1.25));
    layout->addWidget(DebugConsoleFrame::label(l10n.apiTestResultIntro(), card));
    m_noResult = DebugConsoleFrame::label(l10n.apiTestNoResult(), card);
    m_noResult->setObjectName(QStringLiteral("apiTestNoResult"));
    layout->addWidget(m_noResult);
    m_status = DebugConsoleFrame::label(QString(), card, true);
    m_status->setObjectName(QStringLiteral("apiTestStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);
    m_sections = new QVBoxLayout();
    m_sections->setSpacing(8);
    layout->addLayout(m_sections);
    return card;
}

ApiTestScreen* ApiTestScreen::open(QWidget* host)
{
    if (!host) return nullptr;
    QWidget* cover = host;
    // The page covers the router's current page when there is one, and host itself otherwise.
    if (AppRouter* router = appRouterOf(host); router && router->currentPage()) cover = router->currentPage();
    auto* screen = new ApiTestScreen();
    screen->coverHost(cover);
    return screen;
}

std::optional<OvJson> ApiTestScreen::parseRequestBody(const QString& text)
{
    if (text.trimmed().isEmpty()) return OvJson::object();
    auto json = parseJson(text);
    // Valid JSON of another kind is refused too: "[1]" parses but is an array, so it gives
    // nothing, while the editor's initial "{ }" gives an empty map.
    if (!json || !json->is_object()) return std::nullopt;
    return json;
}

QString ApiTestScreen::formatJsonLike(const QString& text)
{
    if (text.trimmed().isEmpty()) return text;
    const auto json = parseJson(text);
    if (!json) return text;
    return fromStd(json->dump(2, ' ', false, OvJson::error_handler_t::replace));
}

QString ApiTestScreen::requestMethodLabel(OvDebugRequestMethod method)
{
    return method == OvDebugRequestMethod::get ? QStringLiteral("GET") : QStringLiteral("POST");
}

bool ApiTestScreen::credentialsExist()
{
    const AuthState& auth = AuthState::instance();
    return auth.uid().has_value() && auth.password().has_value();
}

bool ApiTestScreen::tokenUsable() const
{
    const AuthState& auth = AuthState::instance();
    // The token depends on the credentials switch as well as on the session: turning credentials
    // off makes it unusable even with a token present.
    return m_credentials->isChecked() && auth.authMode() == OvAuthMode::jwt && auth.token().has_value();
}

OvDebugRequestMethod ApiTestScreen::method() const
{
    // Relies on buildRequestCard() adding GET first and POST second.
    return m_method->currentIndex() == 0 ? OvDebugRequestMethod::get : OvDebugRequestMethod::post;
}

// Disabling a switch does not uncheck it, so a choice survives a change of method and back. For
// the same reason a checked switch is no proof that its option applies, and sendRequest() tests
// the conditions again.
void ApiTestScreen::refreshControls()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool exist = credentialsExist();
    m_credentials->setEnabled(exist);
    m_credentialsNote->setText(exist ? l10n.apiTestCredentialsOn() : l10n.apiTestCredentialsOff());
    const bool usable = tokenUsable();
    m_token->setEnabled(usable);
    m_tokenNote->setText(usable ? l10n.apiTestTokenOn() : l10n.apiTestTokenOff());
    const bool post = method() == OvDebugRequestMethod::post;
    m_encrypt->setEnabled(post);
    m_encryptNote->setText(post ? l10n.apiTestEncryptPost() : l10n.apiTestEncryptGet());
    m_editorLabel->setText(post ? l10n.apiTestRequestBody() : l10n.apiTestQueryParameters());
    m_editor->setPlaceholderText(post ? l10n.apiTestBodyHint() : l10n.apiTestQueryHint());
}

QCoro::Task<> ApiTestScreen::sendRequest()
{
    // A click while a request is running ends here. The checks that follow all return before
    // setSending(true), so none of them has a state to undo.
    if (m_sending) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto& snackbars = OrvaneSnackbarService::instance();
    const QString endpoint = m_endpoint->text().trimmed();
    if (endpoint.isEmpty()) {
        snackbars.show(l10n.apiTestEmptyEndpoint());
        co_return;
    }
    const bool includeCredentials = m_credentials->isChecked();
    // The session may have lost its user id or password since the switch was turned on, and the
    // switch stays checked when that happens.
    if (includeCredentials && !credentialsExist()) {
        snackbars.show(l10n.apiTestNoCredentials());
        co_return;
    }
    std::optional<OvJson> params = parseRequestBody(m_editor->toPlainText());
    if (!params) {
        snackbars.show(l10n.apiTestBodyNotObject());
        co_return;
    }
    const OvDebugRequestMethod chosen = method();
    // For GET this is false whatever the switch shows, so a GET with credentials turned on ends at
    // the refusal below.
    const bool encrypt = chosen == OvDebugRequestMethod::post && m_encrypt->isChecked();
    // The session's secrets travel only inside an envelope, never in an address or a plain body.
    if (includeCredentials && !encrypt) {
        snackbars.show(l10n.apiTestCredentialsNeedEncryption());
        co_return;
    }

    const AuthState& auth = AuthState::instance();
    // Both stay empty when credentials are off, so the request then carries neither.
    std::optional<QString> password;
    std::optional<qint64> uid;
    if (includeCredentials) {
        password = auth.password();
        uid = auth.uid();
    }
    // The token switch can be checked while disabled, hence the second test with tokenUsable().
    const bool attachToken = includeCredentials && m_token->isChecked() && tokenUsable();
    // Set before the coroutine suspends, so that a click during the wait meets the guard at the
    // top. Everything the request needs was copied by now, and edits made while waiting do not
    // affect it.
    setSending(true);
    const OvDebugRequestResult result = co_await whileAlive(
        this, OvApiClient::instance().files().debugRequest(chosen, endpoint, std::move(*params), encrypt,
                                                           std::move(password), uid, attachToken));
    // A page closed meanwhile drops the result.
    if (isClosed()) co_return;
    // The result is stored before showResult() reads it, and the signal comes last, so its
    // receivers find the page idle with the new result on display.
    m_result = result;
    setSending(false);
    showResult();
    Q_EMIT requestFinished();
}

void ApiTestScreen::setSending(bool sending)
{
    m_sending = sending;
    // refreshControls() leaves the method box and the send button alone, so a session change
    // during a request cannot enable them early.
    m_method->setEnabled(!sending);
    m_send->setEnabled(!sending);
    // While sending the progress circle stands in for the play symbol.
    m_send->setLeadingIcon(sending ? QIcon() : Symbols::icon({"play_arrow"}, KitRole::onPrimary));
    if (sending) {
        const QSize hint = m_spinner->sizeHint();
        const QRect text = m_send->fontMetrics().boundingRect(m_send->text());
        // Puts the indicator 8 px left of the centred text and no closer than 8 px to the button's
        // edge. A 300 px button with 80 px of text and an 18 px indicator gives 110 - 18 - 8 = 84.
        const int x = qMax(8, (m_send->width() - text.width()) / 2 - hint.width() - 8);
        m_spinner->setGeometry(QRect(QPoint(x, (m_send->height() - hint.height()) / 2), hint));
        m_spinner->show();
        m_spinner->raise();
    } else {
        m_spinner->hide();
    }
}

QString ApiTestScreen::statusText() const
{
    if (!m_result) return {};
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // A result without a status code gets the "unavailable" wording; a code of 404 reads "HTTP
    // 404" after the status word.
    const QString status = m_result->statusCode ? QStringLiteral("HTTP ") + QString::number(*m_result->statusCode)
                                                : l10n.apiTestUnavailable();
    return l10n.apiTestStatus() + QStringLiteral(": ") + status;
}

QList<std::pair<QString, QString>> ApiTestScreen::resultSections() const
{
    QList<std::pair<QString, QString>> shown;
    // Read back from the boxes, so the texts are the formatted ones on display rather than the raw
    // fields of m_result.
    for (const auto& [title, box] : m_sectionBoxes)
        shown.append({title, box->toPlainText()});
    return shown;
}

// Rebuilds the result card from m_result; without a result just the placeholder label is left
// visible.
void ApiTestScreen::showResult()
{
    // takeAt() passes ownership of the layout item to the caller, so it is deleted here. The
    // widget belongs to the card and needs its own deletion, which waits for the event loop.
    while (QLayoutItem* item = m_sections->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // Drops the pointers to the boxes now due for deletion, so that neither applyColours() nor
    // resultSections() reaches them.
    m_sectionBoxes.clear();
    m_noResult->setVisible(!m_result);
    m_status->setVisible(m_result.has_value());
    if (!m_result) return;
    m_status->setText(statusText());

    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QWidget* card = m_status->parentWidget();
    // Appends a heading and its box to the layout and records the box, so the order of the calls
    // below is the order on the page and in resultSections().
    const auto addSection = [&](const QString& title, const QString& text) {
        auto* heading = DebugConsoleFrame::label(title, card, true, 0.9);
        m_sections->addWidget(heading);
        auto* box = new ApiConsoleCodeBox(text, card);
        m_sections->addWidget(box);
        m_sectionBoxes.append({title, box});
    };
    const OvDebugRequestResult& result = *m_result;
    if (!result.requestUrl.isEmpty()) addSection(l10n.apiTestRequestUrl(), result.requestUrl);
    if (!result.requestBody.isEmpty()) {
        QString title = l10n.apiTestRequestPayload();
        // GET is tested first, so its parameters keep their own title whatever the encrypted flag
        // says; for POST the flag decides between encoded body and plain payload.
        if (result.method == OvDebugRequestMethod::get)
            title = l10n.apiTestQueryParameters();
        else if (result.encrypted)
            title = l10n.apiTestEncodedBody();
        addSection(title, formatJsonLike(result.requestBody));
    }
    // The decrypted and the raw reply are tested separately, so both appear when both hold text.
    // Blank ones get no heading.
    if (result.decryptedBody && !result.decryptedBody->trimmed().isEmpty())
        addSection(l10n.apiTestDecrypted(), formatJsonLike(*result.decryptedBody));
    if (result.responseBody && !result.responseBody->trimmed().isEmpty())
        addSection(l10n.apiTestRaw(), formatJsonLike(*result.responseBody));
    if (result.error && !result.error->trimmed().isEmpty()) addSection(l10n.apiTestError(), *result.error);
    // The new boxes have no style sheet yet, and no palette change would come to give them one.
    applyColours();
}

void ApiTestScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColours();
}

void ApiTestScreen::applyColours()
{
    m_frame->styleCards();
    const QString boxSheet =
        QStringLiteral("QTextBrowser { border: 1px solid %1; border-radius: 12px; background: %2; }")
            .arg(DebugConsoleFrame::css(KitStyle::color(this, KitRole::outlineVariant)),
                 DebugConsoleFrame::css(
                     KitStyle::withAlpha(KitStyle::color(this, KitRole::surfaceContainerHighest), 0.35)));
    for (const auto& [title, box] : std::as_const(m_sectionBoxes)) {
        // An unchanged sheet is skipped because setting one makes Qt polish and lay out the widget
        // again.
        if (box->styleSheet() != boxSheet) box->setStyleSheet(boxSheet);
    }
}
