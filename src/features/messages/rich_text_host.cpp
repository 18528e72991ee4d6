#include "features/messages/markdown_hooks.h"

#include "api/ov_api_client.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

Q_LOGGING_CATEGORY(lcMarkdownHooks, "MarkdownHooks")

namespace {

void showLabel(QWidget* context, const QString& text, bool isError, int milliseconds)
{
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
    label->adjustSize();
    label->move((window->width() - label->width()) / 2, window->height() - label->height() - 24);
    label->show();
    label->raise();
    QTimer::singleShot(milliseconds, label, &QObject::deleteLater);
}

MarkdownHooks defaults()
{
    MarkdownHooks hooks;
    hooks.openLink = [](QWidget*, const QUrl&) { qCWarning(lcMarkdownHooks) << "No link opener installed"; };
    hooks.pushRoute = [](QWidget*, const QString&) { qCWarning(lcMarkdownHooks) << "No router installed"; };
    hooks.openImagePreview = [](QWidget*, const QString&, const QString&) {
        qCWarning(lcMarkdownHooks) << "No image viewer installed";
    };
    hooks.showInfoDialog = [](QWidget* context, const QString& title, const QString& message) {
        QMessageBox box(QMessageBox::Information, title, message, QMessageBox::Ok, context);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    hooks.showTransientMessage = showLabel;
    hooks.cachedProfileByUsername = [](const QString&) { return std::optional<UserProfile>(); };
    hooks.fetchProfileByUsername = [](QString username) -> QCoro::Task<std::optional<UserProfile>> {
        co_return co_await OvApiClient::instance().getUserByUsername(username);
    };
    return hooks;
}

} // namespace

MarkdownHooks& MarkdownHooks::instance()
{
    static MarkdownHooks hooks = defaults();
    return hooks;
}

void MarkdownHooks::resetToDefaults()
{
    instance() = defaults();
}
