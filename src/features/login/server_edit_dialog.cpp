/*
 * Shows the form for adding a server or editing a saved one and returns the entry together with
 * its key text. The same widgets serve both modes, but address and ports can be typed only when
 * adding; editing changes the name, the switches and the key. Live checks only show errors, while
 * confirming checks everything again and emits a result only when it passes. The static show()
 * puts the form into an overlay, passes its outcome through a QVariant and gives no value when it
 * is cancelled. It doesn't store the entry or the key; that is left to the caller.
 */
#include "features/login/server_edit_dialog.h"

#include "api/ov_api_client.h"
#include "api/ov_crypto.h"
#include "api/rsa_key_trust_service.h"
#include "features/login/login_texts.h"
#include "features/login/rsa_pem_field.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The kit's dialog measures.
constexpr int kPadding = OrvaneAlertDialog::kPadding;
constexpr int kMaxWidth = OrvaneAlertDialog::kMaxWidth;
constexpr int kFieldHeight = 40;

} // namespace

ServerEditDialog::ServerEditDialog(Mode mode, const ServerInfo& entry, QWidget* parent)
    : QFrame(parent), m_mode(mode), m_entry(entry)
{
    const AppLocalizations& l10n = loginTexts(parent);
    const bool adding = mode == Mode::add;
    setObjectName(QStringLiteral("serverEditDialog"));
    // Drawn like the kit's alert dialogs: a rounded card of its own colour,
    // at most as wide as they are, with the buttons inside it.
    setMaximumWidth(kMaxWidth);
    setAttribute(Qt::WA_StyledBackground, false);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    outer->setSpacing(16);
    m_title = new QLabel(adding ? l10n.serverAdd() : l10n.serverEdit(), this);
    m_title->setObjectName(QStringLiteral("orvaneDialogTitle"));
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.55);
    m_title->setFont(titleFont);
    outer->addWidget(m_title);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Without a horizontal bar the form has to fit the width, so its long notes wrap.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget(m_scroll);
    m_column = column;
    auto* form = new QVBoxLayout(column);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);

    m_name = new QLineEdit(column);
    m_name->setPlaceholderText(l10n.serverDisplayNameHint());
    m_address = new QLineEdit(column);
    m_apiPort = new QLineEdit(column);
    m_tcpPort = new QLineEdit(column);
    for (QLineEdit* field : {m_name, m_address, m_apiPort, m_tcpPort}) {
        field->setMinimumHeight(kFieldHeight);
        field->setTextMargins(8, 0, 8, 0);
    }
    m_apiPort->setInputMethodHints(Qt::ImhDigitsOnly);
    m_tcpPort->setInputMethodHints(Qt::ImhDigitsOnly);
    if (adding) {
        m_address->setPlaceholderText(l10n.serverAddressHint() + OvApiTransport::kOfficialHost);
        m_apiPort->setPlaceholderText(l10n.serverApiPortHint());
        m_tcpPort->setPlaceholderText(l10n.serverTcpPortHint());
    } else {
        m_name->setText(entry.displayName);
        m_address->setText(entry.address);
        m_apiPort->setText(entry.apiPort);
        m_tcpPort->setText(entry.tcpPort);
        // Address and ports stay fixed while editing, and tryConfirm() doesn't read these three
        // fields in that mode.
        m_address->setEnabled(false);
        m_apiPort->setEnabled(false);
        m_tcpPort->setEnabled(false);
    }
    form->addWidget(labelled(m_name, l10n.serverDisplayName()));
    // Error lines are created only when adding, the one mode in which these fields can be wrong.
    // Code that uses the three pointers has to allow for null.
    form->addWidget(labelled(m_address, l10n.serverAddress(), adding ? &m_addressError : nullptr));
    form->addWidget(labelled(m_apiPort, l10n.serverApiPort(), adding ? &m_apiError : nullptr));
    form->addWidget(labelled(m_tcpPort, l10n.serverTcpPort(), adding ? &m_tcpError : nullptr));

    // Adds a checkbox with an indented note below it. A caller whose note changes with the switch
    // passes noteOut to keep the label; the auto-detect note is constant and passes null.
    const auto addSwitch = [&](const QString& text, bool on, QLabel** noteOut, const QString& note) {
        auto* box = new QCheckBox(text, column);
        box->setChecked(on);
        form->addWidget(box);
        auto* noteLabel = new QLabel(note, column);
        noteLabel->setWordWrap(true);
        QPalette palette = noteLabel->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(column, KitRole::onSurfaceVariant));
        noteLabel->setPalette(palette);
        noteLabel->setContentsMargins(24, 0, 0, 0);
        form->addWidget(noteLabel);
        if (noteOut) *noteOut = noteLabel;
        return box;
    };
    m_autoDetect = addSwitch(l10n.serverAutoDetect(), adding ? true : entry.autoDetectTcpPort, nullptr,
                             l10n.serverAutoDetectNote());
    // The notes for HTTPS and WSS start blank and are filled by updateSubtitles() at the end of
    // the constructor.
    m_https = addSwitch(l10n.serverHttps(), adding ? false : entry.useHttps, &m_httpsNote, QString());
    m_wss = addSwitch(l10n.serverWss(), adding ? false : entry.tryWss, &m_wssNote, QString());
    m_key = new RsaPemField(column);
    form->addWidget(m_key);
    form->addStretch(1);
    m_scroll->setWidget(column);
    // The viewport's fill was turned off above too, so the painted card shows through behind the
    // form.
    column->setAutoFillBackground(false); // setWidget turned it on
    outer->addWidget(m_scroll, 1);

    m_buttons = new QHBoxLayout();
    auto* buttons = m_buttons;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new KitButton(KitButton::Kind::text, l10n.serverCancel(), false, this);
    m_confirm =
        new KitButton(KitButton::Kind::filled, adding ? l10n.serverAddButton() : l10n.serverSaveButton(), false, this);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    outer->addLayout(buttons);

    connect(m_key, &RsaPemField::validityChanged, this, [this](bool valid) { m_keyValid = valid; });
    // The key field sent its first verdict inside its own constructor, before this connection
    // existed, so it is read once here.
    m_keyValid = m_key->isValid();
    connect(m_https, &QCheckBox::toggled, this, &ServerEditDialog::updateSubtitles);
    connect(m_wss, &QCheckBox::toggled, this, &ServerEditDialog::updateSubtitles);
    // When adding, the TCP port can be typed only while auto-detection is off. In edit mode this
    // does nothing, so toggling the switch can't unlock the fixed port.
    const auto syncTcp = [this] {
        if (m_mode == Mode::add) m_tcpPort->setEnabled(!m_autoDetect->isChecked());
    };
    // Run once by hand, since auto-detection starts switched on when adding and no toggle has been
    // sent yet.
    syncTcp();
    connect(m_autoDetect, &QCheckBox::toggled, this, syncTcp);
    if (adding) {
        connect(m_apiPort, &QLineEdit::textChanged, this, &ServerEditDialog::validate);
        connect(m_tcpPort, &QLineEdit::textChanged, this, &ServerEditDialog::validate);
        // The switch decides whether the TCP port is checked at all, so toggling it must refresh
        // both port errors.
        connect(m_autoDetect, &QCheckBox::toggled, this, &ServerEditDialog::validate);
        // Typing only clears the address error; the address itself is checked on confirming, so a
        // half-typed one isn't marked wrong.
        connect(m_address, &QLineEdit::textChanged, this, [this] { setError(m_addressError, QString()); });
    }
    connect(m_cancel, &QPushButton::clicked, this, &ServerEditDialog::cancelled);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // A failed check emits nothing, and the form stays open with what was typed.
        if (const std::optional<Result> result = tryConfirm()) Q_EMIT confirmed(*result);
    });
    connect(m_name, &QLineEdit::returnPressed, m_confirm, &QPushButton::click);
    updateSubtitles();
    // Focus is set from the event loop, after the caller has had the chance to place the form in
    // its window. The guarded pointer covers a form destroyed before then.
    QTimer::singleShot(0, m_name, [name = QPointer<QLineEdit>(m_name)] {
        if (name) name->setFocus();
    });
}

// Adds up the height at which nothing has to scroll, measuring the form's own layout instead of
// the scroll area. The two 16s are the outer layout's gaps. A title of 30, a form of 400 and
// buttons of 36 give 30 + 16 + 400 + 16 + 36 = 498, plus the padding at top and bottom.
int ServerEditDialog::heightForWidth(int width) const
{
    const int inner = std::max(0, width - 2 * kPadding);
    QLayout* form = m_column->layout();
    // Wrapped notes make the form's height depend on its width; the plain size hint serves only a
    // layout without that dependence.
    const int formHeight =
        form->hasHeightForWidth() ? form->totalHeightForWidth(inner) : form->totalSizeHint().height();
    const int titleHeight = m_title->heightForWidth(inner);
    return 2 * kPadding + titleHeight + 16 + formHeight + 16 + m_buttons->sizeHint().height();
}

QSize ServerEditDialog::sizeHint() const
{
    // Asks for the full width and the height that fits it; given less height, the form scrolls.
    return {kMaxWidth, heightForWidth(kMaxWidth)};
}

QSize ServerEditDialog::minimumSizeHint() const
{
    // The form scrolls: the title, a field and the buttons must fit.
    const int width = std::max(m_buttons->minimumSize().width() + 2 * kPadding, 280);
    // The scrolling part is counted as two field heights, 80 pixels, and the width never exceeds
    // the maximum set in the constructor.
    return {std::min(width, kMaxWidth), 2 * kPadding + m_title->minimumSizeHint().height() + 16 + 2 * kFieldHeight +
                                            16 + m_buttons->sizeHint().height()};
}

void ServerEditDialog::paintEvent(QPaintEvent*)
{
    OrvaneAlertDialog::paintCard(this);
}

// Wraps a field with its caption and, if asked, a hidden error line. The field must already have a
// parent, which becomes the box's parent; adding the field to the box's layout then moves it into
// the box.
QWidget* ServerEditDialog::labelled(QWidget* field, const QString& label, QLabel** errorOut)
{
    auto* box = new QWidget(field->parentWidget());
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* caption = new QLabel(label, box);
    caption->setBuddy(field);
    layout->addWidget(caption);
    layout->addWidget(field);
    if (errorOut) {
        auto* error = new QLabel(box);
        QPalette palette = error->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(box, KitRole::error));
        error->setPalette(palette);
        error->setWordWrap(true);
        error->hide();
        layout->addWidget(error);
        *errorOut = error;
    }
    return box;
}

// Accepts null for the error lines that edit mode doesn't have. An empty text hides the line, so
// the stored text and its visibility agree.
void ServerEditDialog::setError(QLabel* label, const QString& text)
{
    if (!label) return;
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// Reads the text whether or not the line is on screen; setError() blanks it when an error goes
// away, so empty means no error.
QString ServerEditDialog::apiPortError() const
{
    return m_apiError ? m_apiError->text() : QString();
}

QString ServerEditDialog::tcpPortError() const
{
    return m_tcpError ? m_tcpError->text() : QString();
}

QString ServerEditDialog::addressError() const
{
    return m_addressError ? m_addressError->text() : QString();
}

void ServerEditDialog::updateSubtitles()
{
    const AppLocalizations& l10n = loginTexts(this);
    m_httpsNote->setText(m_https->isChecked() ? l10n.serverHttpsOn() : l10n.serverHttpsOff());
    m_wssNote->setText(m_wss->isChecked() ? l10n.serverWssOn() : l10n.serverWssOff());
}

// Refreshes both port errors from scratch, so correcting one field also clears a clash shown at
// the other. A range error takes precedence over a clash. With auto-detection off and 7001 in both
// fields, both lines show the clash; with it on, the TCP error is cleared.
void ServerEditDialog::validate()
{
    const AppLocalizations& l10n = loginTexts(this);
    const QString a = m_apiPort->text().trimmed();
    const QString t = m_tcpPort->text().trimmed();
    const bool autoDetect = m_autoDetect->isChecked();
    QString apiError;
    if (!ServerInfo::validatePort(a))
        apiError = l10n.serverPortRangeError();
    else if (!autoDetect && ServerInfo::checkDuplicatePorts(a, t))
        apiError = l10n.serverPortSameError();
    QString tcpError;
    if (!autoDetect) {
        // A blank TCP port gets no range error while typing, since the user may not have reached
        // that field yet.
        if (!t.isEmpty() && !ServerInfo::validatePort(t))
            tcpError = l10n.serverPortRangeError();
        else if (ServerInfo::checkDuplicatePorts(a, t))
            tcpError = l10n.serverPortSameError();
    }
    setError(m_apiError, apiError);
    setError(m_tcpError, tcpError);
}

// Gives the entry and key, or nothing when a check fails. It stops at the first failure, so
// usually one error line is set per attempt; a port clash sets two.
std::optional<ServerEditDialog::Result> ServerEditDialog::tryConfirm()
{
    const AppLocalizations& l10n = loginTexts(this);
    const QString k = m_key->text().trimmed();
    if (m_mode == Mode::edit) {
        // No message is set here, because the key field already shows its own error for an invalid
        // key.
        if (!k.isEmpty() && !m_keyValid) return std::nullopt;
        const QString typed = m_name->text().trimmed();
        // A cleared name falls back to the server's address.
        const QString name = typed.isEmpty() ? m_entry.address : typed;
        return Result{m_entry.copyWith(name, m_https->isChecked(), m_wss->isChecked(), m_autoDetect->isChecked()), k};
    }

    const QString n = m_name->text().trimmed();
    const QString h = m_address->text().trimmed();
    const QString a = m_apiPort->text().trimmed();
    const bool autoDetect = m_autoDetect->isChecked();
    // With auto-detection on, a port typed earlier into the now disabled field is dropped, and the
    // entry gets an empty TCP port.
    const QString t = autoDetect ? QString() : m_tcpPort->text().trimmed();
    if (!ServerInfo::validatePort(a)) {
        setError(m_apiError, l10n.serverPortRangeError());
        return std::nullopt;
    }
    if (!ServerInfo::validatePort(t)) {
        setError(m_tcpError, l10n.serverPortRangeError());
        return std::nullopt;
    }
    if (!autoDetect && ServerInfo::checkDuplicatePorts(a, t)) {
        setError(m_apiError, l10n.serverPortSameError());
        setError(m_tcpError, l10n.serverPortSameError());
        return std::nullopt;
    }
    if (!ServerInfo::isValidAddress(h)) {
        setError(m_addressError, l10n.serverAddressError());
        return std::nullopt;
    }
    if (!k.isEmpty() && !m_keyValid) return std::nullopt;
    // At least a name or an address is needed, since each card is titled with the name, or with
    // the address in its place.
    if (n.isEmpty() && h.isEmpty()) return std::nullopt;

    ServerInfo entry;
    entry.displayName = n.isEmpty() ? h : n;
    entry.address = h;
    entry.apiPort = a;
    entry.tcpPort = t;
    entry.useHttps = m_https->isChecked();
    entry.tryWss = m_wss->isChecked();
    entry.autoDetectTcpPort = autoDetect;
    return Result{entry, k};
}

QCoro::Task<std::optional<ServerEditDialog::Result>> ServerEditDialog::show(QWidget* context, Mode mode,
                                                                            ServerInfo entry)
{
    const OrvaneDialogOverlay::BodyBuilder builder = [context, mode, entry](const OrvaneDialogOverlay::OnPop& pop) {
        // The context is the parent during construction, so the constructor can look up its texts
        // from it; the form is then detached before it is handed to the overlay.
        auto* dialog = new ServerEditDialog(mode, entry, context);
        dialog->setParent(nullptr);
        // An empty QVariant stands for cancelling; it can't convert to a Result, so the caller
        // gets no value.
        connect(dialog, &ServerEditDialog::cancelled, dialog, [pop] { pop(QVariant()); });
        connect(dialog, &ServerEditDialog::confirmed, dialog,
                [pop](const Result& result) { pop(QVariant::fromValue(result)); });
        if (mode == Mode::edit) {
            // A key pinned for this server fills the blank key field, in its normalised form.
            const std::optional<QString> pinned = RsaKeyTrustService::instance().savedKeyFor(entry.serverAuthority());
            if (pinned && !pinned->trimmed().isEmpty() && dialog->keyField()->text().trimmed().isEmpty()) {
                try {
                    dialog->keyField()->setText(OvCrypto::normalizePem(*pinned));
                } catch (const std::exception&) {
                    // A pinned key that can't be normalised is shown as stored, so the user can
                    // still see and replace it, and the field's own check judges it.
                    dialog->keyField()->setText(*pinned);
                }
            }
        }
        return dialog;
    };
    const QVariant value = co_await OrvaneDialogOverlay::show(context, builder, true);
    // Covers every closing that brings no Result, not just the Cancel button.
    if (!value.canConvert<Result>()) co_return std::nullopt;
    co_return value.value<Result>();
}
