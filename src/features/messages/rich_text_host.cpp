/*
 * Holds the registered host and the fallback behaviour behind it. Callers go through current(),
 * which returns the registered host or a shared fallback instance, so they need no null check. The
 * fallback passes links and profile lookups to the program's services, shows messages with plain
 * Qt widgets and reports calls it can't serve.
 */
#include "features/messages/rich_text_host.h"

#include "api/ov_api_client.h"
#include "base/seam_default.h"
#include "chat/chat_data_service.h"
#include "features/messages/browser_service.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Returned by reference so that setCurrent can write the same pointer that current() reads. The
// host is not owned.
RichTextHost*& registered()
{
    static RichTextHost* host = nullptr;
    return host;
}

} // namespace

RichTextHost& RichTextHost::current()
{
    static RichTextHost fallback;
    RichTextHost* host = registered();
    return host ? *host : fallback;
}

void RichTextHost::setCurrent(RichTextHost* host)
{
    registered() = host;
}

void RichTextHost::openLink(QWidget* context, const QUrl& uri)
{
    BrowserService::instance().openUri(context, uri);
}

void RichTextHost::pushRoute(QWidget*, const QString&)
{
    reportSeamDefault("RichTextHost", "pushRoute");
}

void RichTextHost::openImagePreview(QWidget*, const QString&, const QString&)
{
    reportSeamDefault("RichTextHost", "openImagePreview");
}

void RichTextHost::showInfoDialog(QWidget* context, const QString& title, const QString& message, const QIcon&)
{
    QMessageBox box(QMessageBox::Information, title, message, QMessageBox::Ok, context);
    // Plain text, so that markup in the message is shown literally rather than rendered.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void RichTextHost::showTransientMessage(QWidget* context, const QString& text, bool isError, int milliseconds)
{
    // The label belongs to the top-level window, so it can outlast the context widget. With no
    // context nothing is shown.
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return;
    auto* label = new QLabel(window);
    label->setObjectName(QStringLiteral("markdown-transient-message"));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    label->setMargin(10);
    label->setStyleSheet(isError ? QStringLiteral("background:#B3261E;color:white;border-radius:6px;")
                                 : QStringLiteral("background:#322F35;color:#F5EFF7;border-radius:6px;"));
    // Sized before the move, because the centring uses the label's final width and height.
    label->adjustSize();
    label->move((window->width() - label->width()) / 2, window->height() - label->height() - 24);
    label->show();
    label->raise();
    // With the label as context object, the timer does nothing if the window has already deleted
    // it.
    QTimer::singleShot(milliseconds, label, &QObject::deleteLater);
}

std::optional<UserProfile> RichTextHost::cachedProfileByUsername(const QString& username)
{
    if (username.isEmpty()) return std::nullopt;
    return ChatDataService::instance().users().byUsername(username);
}

// The name is taken by value so that the coroutine keeps its own copy while it waits.
QCoro::Task<std::optional<UserProfile>> RichTextHost::fetchProfileByUsername(QString username)
{
    co_return co_await OvApiClient::instance().users().getUserByUsername(username);
}
