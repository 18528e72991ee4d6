/*
 * Lists the RSA keys saved per server and lets the user view, copy, save or delete them. reload()
 * reads the saved keys and the current authority, stores both in members and calls rebuild(),
 * which throws the page body away and builds it anew from those members. Saving and deleting go
 * through RsaKeyTrustService, and its changed signal brings control back to reload(). Viewing or
 * saving the current server's key first fetches it through fetchLivePem(), during which m_fetching
 * disables both buttons. Awaits go through whileAlive, as the code after them uses the page again.
 */
#include "features/login/rsa_key_management_screen.h"

#include "api/ov_api_client.h"
#include "api/ov_crypto.h"
#include "api/rsa_key_trust_service.h"
#include "base/while_alive.h"
#include "features/login/login_texts.h"
#include "features/login/rsa_sha_line.h"
#include "features/messages/markdown/code_block.h"
#include "ui/clipboard_text.h"
#include "ui/divider_line.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRsaKeyManagement, "RsaKeyManagementScreen")

namespace {

// A key that cannot be read gives an empty string instead of an exception, so one bad saved entry
// does not keep rebuild() from listing the others.
QString fingerprintOf(const QString& pem)
{
    try {
        return OvCrypto::rsaPublicKeyFingerprint(pem);
    } catch (const std::exception&) {
        return QString();
    }
}

// Falls back to the text as it was given, so the dialog can still show a key that cannot be
// normalized.
QString normalizedOf(const QString& pem)
{
    try {
        return OvCrypto::normalizePem(pem);
    } catch (const std::exception&) {
        return pem;
    }
}

QLabel* heading(const QString& text, QWidget* parent, double scale)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

} // namespace

RsaKeyManagementScreen::RsaKeyManagementScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rsaKeyManagementScreen"));
    const AppLocalizations& l10n = loginTexts(parent);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(8, 8, 16, 8);
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(kitGlyphIcon(KitGlyph::arrowBack, KitRole::onSurface));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, [this] { KitNavigation::pop(this); });
    bar->addWidget(back);
    bar->addWidget(heading(l10n.rsaKeysTitle(), this, 1.2), 1);
    outer->addLayout(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget(scroll);
    auto* hostLayout = new QHBoxLayout(host);
    hostLayout->addStretch(1);
    m_content = new QWidget(host);
    m_content->setMaximumWidth(640);
    m_body = new QVBoxLayout(m_content);
    m_body->setContentsMargins(16, 16, 16, 16);
    m_body->setSpacing(12);
    // The content outweighs the side stretches 100 to 1, so a narrow window gives it nearly the
    // whole width. Once it reaches its maximum of 640 the stretches share the rest and centre it:
    // in a width of 1000 about 180 stays free on each side.
    hostLayout->addWidget(m_content, 100);
    hostLayout->addStretch(1);
    scroll->setWidget(host);
    outer->addWidget(scroll, 1);

    // saveCurrentKey() and deleteKey() do not refresh the page themselves. The list follows this
    // signal, which also covers changes made elsewhere in the application.
    connect(&RsaKeyTrustService::instance(), &RsaKeyTrustService::changed, this, [this] { reload(); });
    rebuild();
    reload();
}

QCoro::Task<void> RsaKeyManagementScreen::reload()
{
    QPointer<RsaKeyTrustService> service(&RsaKeyTrustService::instance());
    // Each call takes a new number, so that of several overlapping reloads only the latest may
    // write its result. If calls 4 and 5 are both waiting, call 4 finds 5 in the member when it
    // resumes and leaves, whichever of them finishes first.
    const int generation = ++m_reloadGeneration;
    const QMap<QString, QString> keys = RsaKeyTrustService::instance().savedKeys();
    std::optional<QString> authority;
    try {
        authority = co_await whileAlive(this, RsaKeyTrustService::currentAuthority());
    } catch (const std::exception& e) {
        qCWarning(lcRsaKeyManagement) << "RsaKeyManagementScreen failed to resolve authority" << e.what();
        // An authority that cannot be resolved is treated as unknown: the card shows the
        // unknown-server text and the saved keys are still listed.
        authority.reset();
    }
    if (generation != m_reloadGeneration) co_return;
    // The members are written together and only after the generation check, so rebuild() does not
    // combine keys from one reload with the authority of another.
    m_savedKeys = keys;
    m_currentAuthority = authority;
    m_loading = false;
    rebuild();
}

void RsaKeyManagementScreen::rebuild()
{
    // takeAt() passes the layout item to the caller, and deleting that item does not delete its
    // widget, hence the two steps. The widget goes by deleteLater() because a rebuild may be
    // running while one of its signals is still being handled. Stretch items have no widget.
    while (QLayoutItem* item = m_body->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // These point into the card that was just scheduled for deletion. They must be null before the
    // loading branch returns, because setFetching() tests them and would otherwise touch deleted
    // buttons.
    m_viewCurrent = nullptr;
    m_saveCurrent = nullptr;
    m_listed.clear();
    m_currentSavedFingerprint.clear();
    if (m_loading) {
        m_body->addWidget(new InlineLoadingIndicator(24, 24, m_content), 0, Qt::AlignHCenter);
        m_body->addStretch(1);
        return;
    }
    const AppLocalizations& l10n = loginTexts(this);
    m_body->addWidget(heading(l10n.rsaKeysTitle(), m_content, 1.4));
    auto* description = new QLabel(l10n.rsaKeysDescription(), m_content);
    description->setWordWrap(true);
    m_body->addWidget(description);
    m_body->addWidget(heading(l10n.rsaKeysCurrentServer(), m_content, 1.05));
    m_body->addWidget(buildCurrentServerCard());
    m_body->addWidget(heading(l10n.rsaKeysSavedKeys(), m_content, 1.05));
    m_body->addWidget(buildSavedKeysCard());
    m_body->addStretch(1);
}

QWidget* RsaKeyManagementScreen::buildCurrentServerCard()
{
    const AppLocalizations& l10n = loginTexts(this);
    auto* card = new QFrame(m_content);
    card->setObjectName(QStringLiteral("currentServerCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* titleRow = new QHBoxLayout();
    auto* icon = new QLabel(card);
    icon->setPixmap(kitGlyphIcon(KitGlyph::dns, KitStyle::color(card, KitRole::primary)).pixmap(20, 20));
    titleRow->addWidget(icon);
    titleRow->addWidget(heading(l10n.rsaKeysCurrentServer(), card, 1.0), 1);
    layout->addLayout(titleRow);
    auto* authority = new QLabel(m_currentAuthority ? *m_currentAuthority : l10n.rsaKeysUnknownServer(), card);
    authority->setObjectName(QStringLiteral("currentAuthority"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(authority->font().pointSizeF() * 0.9);
    authority->setFont(mono);
    authority->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(authority);
    // The fingerprint line appears only for a server with a saved key. Otherwise
    // m_currentSavedFingerprint stays empty, as rebuild() left it.
    if (m_currentAuthority && m_savedKeys.contains(*m_currentAuthority)) {
        m_currentSavedFingerprint = fingerprintOf(m_savedKeys.value(*m_currentAuthority));
        layout->addWidget(new RsaShaLine(l10n.rsaKeysSavedKeySha(), m_currentSavedFingerprint, card));
    }
    auto* buttons = new QHBoxLayout();
    m_viewCurrent = new KitButton(KitButton::Kind::text, l10n.rsaKeysViewCurrent(), false, card);
    m_viewCurrent->setObjectName(QStringLiteral("viewCurrentKey"));
    m_saveCurrent = new KitButton(KitButton::Kind::tonal, l10n.rsaKeysSaveCurrent(), false, card);
    m_saveCurrent->setObjectName(QStringLiteral("saveCurrentKey"));
    connect(m_viewCurrent, &QPushButton::clicked, this, [this] { viewCurrentServerSha(); });
    connect(m_saveCurrent, &QPushButton::clicked, this, [this] { saveCurrentKey(); });
    buttons->addWidget(m_viewCurrent, 1);
    buttons->addWidget(m_saveCurrent, 1);
    layout->addLayout(buttons);
    // A rebuild can happen in the middle of a fetch, and the new buttons start enabled. Passing
    // the present state through setFetching() disables them again until the fetch ends.
    setFetching(m_fetching);
    return card;
}

QWidget* RsaKeyManagementScreen::buildSavedKeysCard()
{
    const AppLocalizations& l10n = loginTexts(this);
    auto* card = new QFrame(m_content);
    card->setObjectName(QStringLiteral("savedKeysCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    if (m_savedKeys.isEmpty()) {
        auto* empty = new QLabel(l10n.rsaKeysEmpty(), card);
        empty->setObjectName(QStringLiteral("noSavedKeys"));
        layout->addWidget(empty);
        return card;
    }
    QStringList authorities = m_savedKeys.keys();
    std::sort(authorities.begin(), authorities.end());
    bool first = true;
    for (const QString& authority : std::as_const(authorities)) {
        if (!first) {
            auto* rule = dividerLine(card);
            layout->addWidget(rule);
        }
        first = false;
        // Records the authorities in the order of the rows. rebuild() clears the list first, so it
        // does not grow from one build to the next.
        m_listed.append(authority);
        const QString pem = m_savedKeys.value(authority);
        const QString fingerprint = fingerprintOf(pem);
        auto* row = new QHBoxLayout();
        auto* icon = new QLabel(card);
        icon->setPixmap(kitGlyphIcon(KitGlyph::shield, KitStyle::color(card, KitRole::primary)).pixmap(20, 20));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        auto* name = new QLabel(authority, card);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSize(13);
        name->setFont(mono);
        texts->addWidget(name);
        texts->addWidget(new CodeBlock(fingerprint, 11, QMargins(10, 8, 10, 8), card));
        row->addLayout(texts, 1);
        // Captures the row and card by reference, which holds because it is called only within
        // this pass of the loop. The signal handlers below run later and therefore capture copies.
        const auto tool = [&](const QString& objectName, const QString& tip, KitGlyph glyph) {
            auto* button = new QToolButton(card);
            button->setObjectName(objectName);
            button->setToolTip(tip);
            button->setIcon(kitGlyphIcon(glyph, KitRole::onSurfaceVariant));
            button->setAutoRaise(true);
            row->addWidget(button, 0, Qt::AlignTop);
            return button;
        };
        // The authority is part of the object name, so the buttons of different rows can be told
        // apart: "example:8080" gives "view_example:8080".
        QToolButton* view =
            tool(QStringLiteral("view_") + authority, l10n.rsaKeysViewPublicKey(), KitGlyph::visibility);
        QToolButton* copy = tool(QStringLiteral("copy_") + authority, l10n.rsaKeysCopySha(), KitGlyph::contentCopy);
        QToolButton* remove =
            tool(QStringLiteral("delete_") + authority, l10n.rsaKeysDeleteKey(), KitGlyph::deleteOutline);
        // The handler keeps its own copy of the key as saved and normalizes it only for display,
        // so it does not depend on m_savedKeys staying unchanged.
        connect(view, &QToolButton::clicked, this, [this, pem, fingerprint] {
            showKeyDialog(normalizedOf(pem), fingerprint, loginTexts(this).rsaKeysViewPublicKey());
        });
        connect(copy, &QToolButton::clicked, this, [this, fingerprint] { copyText(fingerprint); });
        connect(remove, &QToolButton::clicked, this, [this, authority] { deleteKey(authority); });
        layout->addLayout(row);
    }
    return card;
}

void RsaKeyManagementScreen::setFetching(bool fetching)
{
    // The flag is set even when there are no buttons, as while the loading indicator is shown;
    // buildCurrentServerCard() applies it to the buttons it creates.
    m_fetching = fetching;
    if (m_viewCurrent) m_viewCurrent->setEnabled(!fetching);
    if (m_saveCurrent) m_saveCurrent->setEnabled(!fetching);
}

// Fetches the key the server presents now. An empty answer is reported here and returned as
// nullopt, so callers just stop; an exception is passed on to the caller without a message.
QCoro::Task<std::optional<QString>> RsaKeyManagementScreen::fetchLivePem()
{
    setFetching(true);
    std::optional<QString> pem;
    try {
        pem = co_await whileAlive(this, OvApiClient::instance().transport().fetchRsaPublicKeyPem());
    } catch (const std::exception&) {
        // Both ways out must reset the flag. Without this one a failed request would leave the
        // buttons disabled, and later calls would return at the m_fetching test.
        setFetching(false);
        throw;
    }
    setFetching(false);
    // Trimming makes an answer of nothing but whitespace, such as a single line break, count as no
    // key.
    if (!pem || pem->trimmed().isEmpty()) {
        OrvaneSnackbarService::instance().show(loginTexts(this).rsaKeysFetchFailed());
        co_return std::nullopt;
    }
    co_return pem;
}

QCoro::Task<void> RsaKeyManagementScreen::viewCurrentServerSha()
{
    // fetchLivePem() sets the flag before it first suspends, so a second call made during the
    // fetch, from this button or the save button, ends here.
    if (m_fetching) co_return;
    const std::optional<QString> pem = co_await whileAlive(this, fetchLivePem());
    if (!pem) co_return;
    co_await whileAlive(this,
                        showKeyDialog(normalizedOf(*pem), fingerprintOf(*pem), loginTexts(this).rsaKeysViewCurrent()));
}

QCoro::Task<void> RsaKeyManagementScreen::saveCurrentKey()
{
    if (m_fetching) co_return;
    const std::optional<QString> pem = co_await whileAlive(this, fetchLivePem());
    if (!pem) co_return;
    const AppLocalizations& l10n = loginTexts(this);
    // The text fetched here is the one compared, shown and finally saved. Fetching again after the
    // dialog could store a key other than the one the user confirmed.
    const QString livePem = *pem;
    const QString liveFingerprint = fingerprintOf(livePem);
    // Replacing a different pinned key is the one step an interceptor would
    // want: it needs the user to compare both fingerprints and confirm.
    std::optional<QString> authority;
    try {
        authority = co_await whileAlive(this, RsaKeyTrustService::currentAuthority());
    } catch (const std::exception&) {
        authority.reset();
    }
    const std::optional<QString> pinned =
        authority ? RsaKeyTrustService::instance().savedKeyFor(*authority) : std::nullopt;
    // A first save and a save of the key already pinned go on without a question; only a differing
    // fingerprint opens the dialog. A blank saved entry counts as no key.
    if (pinned && !pinned->trimmed().isEmpty() && fingerprintOf(*pinned) != liveFingerprint) {
        auto* content = new QWidget();
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        // The new fingerprint stands above the old one, each with its own label, so keep the
        // labels paired with their values when changing the order.
        layout->addWidget(new RsaShaLine(l10n.loginRsaNewKeySha(), liveFingerprint, content));
        layout->addSpacing(8);
        layout->addWidget(new RsaShaLine(l10n.loginRsaOldKeySha(), fingerprintOf(*pinned), content));
        layout->addSpacing(16);
        auto* note = new QLabel(l10n.rsaKeysReplaceNote(), content);
        note->setWordWrap(true);
        layout->addWidget(note);
        OrvaneDialogOptions<bool> options;
        options.content = content;
        options.barrierDismissible = false;
        options.actions = {{l10n.rsaKeysCancel(), false, false, false}, {l10n.loginRsaReplace(), true, true, true}};
        const QString title = l10n.rsaKeysReplaceTitle();
        const std::optional<bool> confirmed =
            co_await whileAlive(this, showOrvaneErrorDialog<bool>(this, QString(), title, std::move(options)));
        // An optional without a value also compares unequal to true, so a dialog that closes
        // without an answer cancels just as the cancel button does.
        if (confirmed != true) co_return;
    }
    co_await whileAlive(this, RsaKeyTrustService::instance().saveKey(livePem));
    OrvaneSnackbarService::instance().show(l10n.rsaKeysSavedPrefix() + liveFingerprint);
}

// The authority is taken by value because the coroutine outlives the click. A reference would
// point into the row's handler, which is destroyed when a reload replaces the rows while the
// dialog is open.
QCoro::Task<void> RsaKeyManagementScreen::deleteKey(QString authority)
{
    const AppLocalizations& l10n = loginTexts(this);
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::deleteOutline);
    options.actions = {{l10n.rsaKeysCancel(), false, false, false}, {l10n.rsaKeysDeleteKey(), true, true, true}};
    const QString message = l10n.rsaKeysDeleteMessageStart() + authority + l10n.rsaKeysDeleteMessageEnd();
    const QString title = l10n.rsaKeysDeleteKey();
    const std::optional<bool> confirmed =
        co_await whileAlive(this, showOrvaneErrorDialog<bool>(this, message, title, std::move(options)));
    // Only an explicit yes deletes the key; no answer is handled like a cancel.
    if (confirmed != true) co_return;
    RsaKeyTrustService::instance().deleteKey(authority);
}

// Takes its own copy of the text, which must last through the wait for the clipboard even if the
// button that started the copy is gone. The result decides between the info and the error message.
QCoro::Task<void> RsaKeyManagementScreen::copyText(QString text)
{
    const bool copied = co_await whileAlive(this, copyTextToClipboard(text));
    const AppLocalizations& l10n = loginTexts(this);
    if (copied)
        OrvaneSnackbarService::instance().show(l10n.rsaKeysCopied(), SnackbarType::info);
    else
        OrvaneSnackbarService::instance().show(l10n.rsaKeysCopyFailed(), SnackbarType::error);
}

QCoro::Task<void> RsaKeyManagementScreen::showKeyDialog(QString pem, QString fingerprint, QString title)
{
    // The copy buttons sit in the dialog and not on this page, so their handlers hold a QPointer
    // and test it before calling back. They also carry copies of the key and fingerprint instead
    // of referring to this coroutine's parameters.
    QPointer<RsaKeyManagementScreen> self(this);
    const AppLocalizations& l10n = loginTexts(this);
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new RsaShaLine(l10n.loginRsaKeySha(), fingerprint, content));
    layout->addSpacing(8);
    layout->addWidget(new RsaShaLine(l10n.rsaKeysPublicKey(), pem, content));
    auto* copies = new QHBoxLayout();
    auto* copySha = new KitButton(KitButton::Kind::text, l10n.rsaKeysCopySha(), false, content);
    auto* copyPem = new KitButton(KitButton::Kind::text, l10n.rsaKeysCopyPublicKey(), false, content);
    copies->addWidget(copySha);
    copies->addWidget(copyPem);
    copies->addStretch(1);
    layout->addLayout(copies);
    // Copying leaves the dialog open.
    connect(copySha, &QPushButton::clicked, this, [self, fingerprint] {
        if (self) self->copyText(fingerprint);
    });
    connect(copyPem, &QPushButton::clicked, this, [self, pem] {
        if (self) self->copyText(pem);
    });
    OrvaneDialogOptions<bool> options;
    options.content = content;
    options.actions = {{l10n.kitDialogOk(), true, true, false}};
    // The answer is ignored because the dialog only informs and offers a single OK button.
    // Awaiting it makes viewCurrentServerSha() finish only once the dialog is closed.
    co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, QString(), title, std::move(options)));
}
