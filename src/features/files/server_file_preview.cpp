/*
 * Opens a sheet for one stored file by turning its JSON record into an attachment and placing an
 * attachment view, with its preview switched off, in a scaffold.
 */
#include "features/files/server_file_preview.h"

#include "features/messages/media/file_attachment_view.h"
#include "models/file_attachment.h"
#include "ui/app_sheet.h"
#include "ui/sheet_scaffold.h"

#include <QVBoxLayout>

void showServerFilePreview(QWidget* context, const OvJson& record, const QString& sheetName)
{
    const FileAttachment attachment = FileAttachment::fromMap(record);
    // The builder holds copies, so it does not depend on the caller's record or name staying
    // alive.
    const AppSheet::Builder builder = [attachment, sheetName]() {
        auto* sheet = new SheetScaffold(attachment.fileName, 0.8);
        sheet->setObjectName(sheetName);
        FileAttachmentView::Options options;
        options.attachment = attachment;
        options.showPreview = false;
        options.compact = false;
        auto* body = new QWidget(sheet);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(16, 8, 16, 16);
        column->addWidget(new FileAttachmentView(options, body));
        sheet->setBody(body);
        return sheet;
    };
    // Nothing waits for the sheet's result; the caller goes on while it is open.
    QCoro::Task<QVariant> shown = AppSheet::open(context, builder);
    Q_UNUSED(shown)
}
