/*
 * Answers what rich text asks of the program by handing each request to the router, the image
 * viewer, the info dialog or the snackbar service. No state is kept here, and no method waits for
 * what it opened.
 */
#include "features/app_rich_text_host.h"

#include "features/messages/media/image_lightbox.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"

#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcAppRichTextHost, "AppRichTextHost")

void AppRichTextHost::pushRoute(QWidget* context, const QString& location)
{
    AppRouter* router = appRouterOf(context);
    if (!router) {
        qCWarning(lcAppRichTextHost) << "No router holds the page opening" << location;
        return;
    }
    // The task is dropped because the route's result is of no use here; the push has already begun
    // by then.
    QCoro::Task<QVariant> pushed = router->push(location);
    Q_UNUSED(pushed)
}

void AppRichTextHost::openImagePreview(QWidget* context, const QString& url, const QString& heroTag)
{
    // Without a widget to open over, the tap is ignored.
    if (!context) return;
    ImageLightbox::Options options;
    options.imageUrl = url;
    options.heroTag = heroTag;
    ImageLightbox::open(context, options);
}

void AppRichTextHost::showInfoDialog(QWidget* context, const QString& title, const QString& message, const QIcon& icon)
{
    OrvaneDialogOptions<> options;
    options.icon = icon;
    QCoro::Task<std::optional<std::monostate>> shown = showOrvaneInfoDialog(context, message, title, options);
    Q_UNUSED(shown)
}

// The widget goes unused: the snackbar service is one shared instance.
void AppRichTextHost::showTransientMessage(QWidget*, const QString& text, bool isError, int milliseconds)
{
    OrvaneSnackbarService::instance().show(text, isError ? SnackbarType::error : SnackbarType::info, milliseconds);
}
