/*
 * Builds the two questions asked about a server's key and turns each dialog's outcome into a plain
 * answer. Both functions assemble a content widget from fingerprint lines and a note, hand it to a
 * shared dialog together with the possible answers, and suspend until the dialog closes. A dialog
 * that ends without an answer is mapped to a fixed fallback, so callers get a definite value.
 */
#include "features/login/rsa_key_prompts.h"

#include "features/login/login_texts.h"
#include "features/login/rsa_sha_line.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* noteLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The fingerprint is taken by value, so the coroutine frame owns its copy instead of referring to
// the caller's string.
QCoro::Task<RsaFirstConnectChoice> promptRsaFirstConnect(QWidget* context, QString fingerprint)
{
    const AppLocalizations& l10n = loginTexts(context);
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new RsaShaLine(l10n.loginRsaKeySha(), fingerprint, content));
    layout->addSpacing(16);
    layout->addWidget(noteLabel(l10n.loginRsaFirstConnectNote(), content));

    OrvaneDialogOptions<RsaFirstConnectChoice> options;
    options.content = content;
    options.barrierDismissible = false;
    options.actions = {
        {l10n.loginRsaDisconnect(), RsaFirstConnectChoice::disconnect, false, false},
        {l10n.loginRsaDontSave(), RsaFirstConnectChoice::dontSave, false, false},
        {l10n.loginRsaSaveKey(), RsaFirstConnectChoice::save, true, false},
    };
    const QString title = l10n.loginRsaFirstConnectTitle();
    const std::optional<RsaFirstConnectChoice> choice =
        co_await showOrvaneInfoDialog<RsaFirstConnectChoice>(context, QString(), title, std::move(options));
    // Closing without a choice means going on without storing the key, neither disconnecting nor
    // pinning.
    co_return choice.value_or(RsaFirstConnectChoice::dontSave);
}

QCoro::Task<bool> promptRsaKeyChanged(QWidget* context, QString newFingerprint, QString oldFingerprint)
{
    const AppLocalizations& l10n = loginTexts(context);
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new RsaShaLine(l10n.loginRsaNewKeySha(), newFingerprint, content));
    layout->addSpacing(8);
    layout->addWidget(new RsaShaLine(l10n.loginRsaOldKeySha(), oldFingerprint, content));
    layout->addSpacing(16);
    QLabel* note = noteLabel(l10n.loginRsaChangedNote(), content);
    // The note's own palette is copied and only its text colour replaced, so its other colours
    // stay as they were.
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(note, KitRole::error));
    note->setPalette(palette);
    layout->addWidget(note);

    OrvaneDialogOptions<bool> options;
    options.content = content;
    options.barrierDismissible = false;
    options.actions = {
        {l10n.loginRsaReplace(), true, false, false},
        {l10n.loginRsaDisconnect(), false, true, false},
    };
    const QString title = l10n.loginRsaChangedTitle();
    const std::optional<bool> answer =
        co_await showOrvaneErrorDialog<bool>(context, QString(), title, std::move(options));
    // No answer counts as false, the same as Disconnect, so a changed key is accepted only by an
    // explicit Replace.
    co_return answer.value_or(false);
}
