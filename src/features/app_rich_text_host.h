#pragma once

#include "features/messages/rich_text_host.h"

// The program's answers to rich text: a mention opens the profile through the
// router of the page it sits on, a markdown picture opens in the image viewer,
// and the notices use the kit's dialog and snackbar. Installed by
// composeApplication().
class AppRichTextHost final : public RichTextHost
{
public:
    void pushRoute(QWidget* context, const QString& location) override;
    void openImagePreview(QWidget* context, const QString& url, const QString& heroTag) override;
    void showInfoDialog(QWidget* context, const QString& title, const QString& message, const QIcon& icon) override;
    void showTransientMessage(QWidget* context, const QString& text, bool isError, int milliseconds) override;
};
