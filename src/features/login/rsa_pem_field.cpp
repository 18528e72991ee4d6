/*
 * Lets the user paste an RSA public key and judges it on every edit. Each text change runs through
 * one handler, which parses the trimmed text, shows either the error line or the fingerprint box,
 * stores the verdict and emits it. The raw text stays in the editor, so callers trim it
 * themselves.
 */
#include "features/login/rsa_pem_field.h"

#include "api/ov_crypto.h"
#include "features/login/login_texts.h"
#include "features/messages/markdown/code_block.h"
#include "ui/kit_style.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

RsaPemField::RsaPemField(QWidget* parent) : QWidget(parent)
{
    const AppLocalizations& l10n = loginTexts(parent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(l10n.serverPemLabel(), this);
    layout->addWidget(label);
    m_edit = new QPlainTextEdit(this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font().pointSizeF()); // monospaced, at the form's size
    m_edit->setFont(mono);
    m_edit->setPlaceholderText(l10n.serverPemHint());
    const int line = QFontMetrics(mono).lineSpacing();
    // The editor is between three and six lines high plus 12 pixels; a line spacing of 16 gives 60
    // to 108 pixels.
    m_edit->setMinimumHeight(line * 3 + 12);
    m_edit->setMaximumHeight(line * 6 + 12);
    label->setBuddy(m_edit);
    layout->addWidget(m_edit);
    m_error = new QLabel(l10n.serverPemError(), this);
    QPalette palette = m_error->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::error));
    m_error->setPalette(palette);
    m_error->hide();
    layout->addWidget(m_error);
    m_shaBox = new QWidget(this);
    auto* shaLayout = new QVBoxLayout(m_shaBox);
    shaLayout->setContentsMargins(0, 4, 0, 0);
    m_shaCaption = new QLabel(l10n.loginRsaKeySha() + u':', m_shaBox);
    shaLayout->addWidget(m_shaCaption);
    m_shaBox->hide();
    layout->addWidget(m_shaBox);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &RsaPemField::onChanged);
    // Sets the state for the blank field, which has had no textChanged yet. The signal sent here
    // comes before an owner can connect, so owners must read isValid() once themselves.
    onChanged();
}

QString RsaPemField::text() const
{
    return m_edit->toPlainText();
}

void RsaPemField::setText(const QString& text)
{
    m_edit->setPlainText(text);
}

// Tests isHidden() rather than isVisible(), so the result doesn't depend on whether the
// surrounding dialog is on screen.
QString RsaPemField::shownFingerprint() const
{
    return m_sha && !m_shaBox->isHidden() ? m_sha->text() : QString();
}

bool RsaPemField::isValidPem(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return true;
    // The parser reports a bad key by throwing, and that becomes a plain false here.
    try {
        OvCrypto::parseRsaPublicKey(trimmed);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void RsaPemField::onChanged()
{
    const QString trimmed = text().trimmed();
    m_valid = isValidPem(trimmed);
    m_error->setVisible(!trimmed.isEmpty() && !m_valid);
    // Deleting the old block also takes it out of its layout; clearing the pointer keeps
    // shownFingerprint() from reading a deleted widget.
    delete m_sha;
    m_sha = nullptr;
    bool showSha = false;
    if (!trimmed.isEmpty() && m_valid) {
        try {
            m_sha = new CodeBlock(OvCrypto::rsaPublicKeyFingerprint(trimmed), 11, QMargins(10, 8, 10, 8), m_shaBox);
            m_shaBox->layout()->addWidget(m_sha);
            // Set only after the block is in place, so an exception from the fingerprint call
            // leaves the box hidden.
            showSha = true;
        } catch (const std::exception&) {
            showSha = false;
        }
    }
    m_shaBox->setVisible(showSha);
    Q_EMIT validityChanged(m_valid);
}
