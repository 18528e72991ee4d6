/*
 * Copies and reads plain text through the application's clipboard. Both functions are coroutines
 * by signature but await nothing, and report failure through their result.
 */
#include "ui/clipboard_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>

Q_LOGGING_CATEGORY(lcClipboardText, "ClipboardText")

QCoro::Task<bool> copyTextToClipboard(QString text)
{
    // The clipboard needs a GUI application; under a plain QCoreApplication, or with none, the
    // cast gives null and the call ends as a failure.
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) {
        qCWarning(lcClipboardText) << "No clipboard to copy to";
        co_return false;
    }
    clipboard->setText(text);
    // The platform gives no error for a refused write; reading back tells.
    const bool taken = clipboard->text() == text;
    if (!taken) qCWarning(lcClipboardText) << "The clipboard did not take the text";
    co_return taken;
}

QCoro::Task<std::optional<QString>> readTextFromClipboard()
{
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) co_return std::nullopt;
    const QMimeData* data = clipboard->mimeData();
    // An image alone, for example, gives none, which callers can tell apart from a text that is
    // empty.
    if (!data || !data->hasText()) co_return std::nullopt;
    co_return data->text();
}
