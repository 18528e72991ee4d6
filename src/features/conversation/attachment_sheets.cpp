#include "features/conversation/attachment_sheets.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "session/auth_state.h"
#include "ui/app_sheet.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/sheet_scaffold.h"
#include "ui/symbol_icons.h"
#include "ui/time_formatting.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcAttachmentSheets, "ServerFilePicker")

namespace {

QPushButton* sheetEntry(const Symbols::Symbol& symbol, const QString& title, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(Symbols::icon(symbol, KitRole::onSurfaceVariant), title, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setIconSize(QSize(24, 24));
    button->setMinimumHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 16px; font-size: 15px; }"));
    return button;
}

Symbols::Symbol symbolForMime(const QString& mime)
{
    if (mime.startsWith(u"image/")) return {"image"};
    if (mime.startsWith(u"video/")) return {"videocam"};
    if (mime.startsWith(u"audio/")) return {"music_note"};
    return {"draft"};
}

} // namespace

QCoro::Task<std::optional<QString>> showAttachmentSheet(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    const AppSheet::Builder builder = [&l10n]() {
        auto* sheet = new SheetScaffold(l10n.convAttachment(), 0.6);
        sheet->setObjectName(QStringLiteral("attachmentSheet"));
        auto* body = new QWidget(sheet);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(8, 4, 8, 12);
        column->setSpacing(0);
        struct Entry {
            Symbols::Symbol symbol;
            QString title;
            QString choice;
        };
        const QList<Entry> entries = {{{"image"}, l10n.convPickImage(), QStringLiteral("image")},
                                      {{"videocam"}, l10n.convPickVideo(), QStringLiteral("video")},
                                      {{"music_note"}, l10n.convPickAudio(), QStringLiteral("audio")},
                                      {{"upload"}, l10n.convUploadFile(), QStringLiteral("file")}};
        for (const Entry& entry : entries) {
            QPushButton* button = sheetEntry(entry.symbol, entry.title, QStringLiteral("attach_") + entry.choice, body);
            const QString choice = entry.choice;
            QObject::connect(button, &QPushButton::clicked, sheet,
                             [sheet, choice] { AppSheet::closeWith(sheet, QVariant(choice)); });
            column->addWidget(button);
        }
        sheet->setBody(body);
        return sheet;
    };
    co_return co_await showAppSheet<QString>(context, builder);
}

QCoro::Task<std::optional<OvJson>> showServerFilePicker(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    auto records = std::make_shared<QList<OvJson>>();
    const AppSheet::Builder builder = [&l10n, records]() {
        auto* sheet = new SheetScaffold(l10n.convPickFromServer(), 0.85);
        sheet->setObjectName(QStringLiteral("serverFileSheet"));
        auto* body = new ServerFilePickerSheet(sheet);
        QObject::connect(body, &ServerFilePickerSheet::picked, sheet, [sheet, records](const OvJson& record) {
            records->append(record);
            AppSheet::closeWith(sheet, QVariant(int(records->size() - 1)));
        });
        sheet->setBody(body);
        return sheet;
    };
    const std::optional<int> index = co_await showAppSheet<int>(context, builder);
    if (!index || *index < 0 || *index >= records->size()) co_return std::nullopt;
    co_return records->at(*index);
}

ServerFilePickerSheet::ServerFilePickerSheet(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("serverFilePicker"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 4, 12, 12);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("serverFileSearch"));
    m_search->setPlaceholderText(l10n.convSearchFiles());
    m_search->addAction(Symbols::icon({"search"}, KitRole::onSurfaceVariant), QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { border-radius: 16px; padding: 4px 8px; }"));
    column->addWidget(m_search);
    connect(m_search, &QLineEdit::textChanged, this, &ServerFilePickerSheet::refresh);

    m_pages = new QStackedWidget(this);
    auto* waiting = new QProgressBar(m_pages);
    waiting->setRange(0, 0);
    waiting->setTextVisible(false);
    waiting->setMaximumHeight(4);
    m_list = new QListWidget(m_pages);
    m_list->setObjectName(QStringLiteral("serverFileList"));
    m_list->setIconSize(QSize(36, 36));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMinimumHeight(240);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = m_list->row(item);
        if (row >= 0 && row < m_shown.size()) Q_EMIT picked(m_shown.at(row));
    });
    m_empty = new QLabel(m_pages);
    m_empty->setObjectName(QStringLiteral("serverFileEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_failed = new QWidget(m_pages);
    auto* failedColumn = new QVBoxLayout(m_failed);
    auto* failedText = new QLabel(l10n.convFailedToLoadFiles(), m_failed);
    failedText->setAlignment(Qt::AlignCenter);
    auto* retry = new KitButton(KitButton::Kind::tonal, l10n.convRetry(), false, m_failed);
    retry->setObjectName(QStringLiteral("serverFileRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { load(); });
    failedColumn->addStretch();
    failedColumn->addWidget(failedText);
    failedColumn->addWidget(retry, 0, Qt::AlignHCenter);
    failedColumn->addStretch();
    m_pages->addWidget(waiting);
    m_pages->addWidget(m_list);
    m_pages->addWidget(m_empty);
    m_pages->addWidget(m_failed);
    column->addWidget(m_pages, 1);
    load();
}

QList<OvJson> ServerFilePickerSheet::filter(const QList<OvJson>& files, const QString& search)
{
    const QString wanted = search.trimmed().toLower();
    if (wanted.isEmpty()) return files;
    QList<OvJson> kept;
    for (const OvJson& file : files) {
        if (jsonString(file, "file_name").value_or(QString()).toLower().contains(wanted)) kept << file;
    }
    return kept;
}

QCoro::Task<> ServerFilePickerSheet::load()
{
    const int generation = ++m_generation;
    m_loading = true;
    m_pages->setCurrentIndex(0);
    QPointer<ServerFilePickerSheet> self(this);
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    QList<OvJson> files;
    bool failed = false;
    if (uid && password) {
        try {
            files = co_await OvApiClient::instance().getUserFiles(*uid, *password);
        } catch (const std::exception& e) {
            qCWarning(lcAttachmentSheets) << "getUserFiles failed" << e.what();
            failed = true;
        }
    }
    if (!self || generation != m_generation) co_return;
    m_loading = false;
    m_files = files;
    if (failed) {
        m_pages->setCurrentWidget(m_failed);
        co_return;
    }
    refresh();
}

void ServerFilePickerSheet::refresh()
{
    if (m_loading) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_shown = filter(m_files, m_search->text());
    m_list->clear();
    for (const OvJson& file : std::as_const(m_shown)) {
        const QString name = jsonString(file, "file_name").value_or(l10n.convUnknownFile());
        QString subtitle;
        if (const auto it = file.find("size"); it != file.end() && it->is_number())
            subtitle = formatBytes(it->is_number_integer() ? it->get<qint64>() : qint64(it->get<double>()));
        if (const auto it = file.find("upload_time"); it != file.end() && it->is_number())
            subtitle += QStringLiteral("  \u2022  ") + formatTimestamp(it->get<double>());
        auto* item = new QListWidgetItem(
            Symbols::icon(symbolForMime(jsonString(file, "mime_type").value_or(QString())), KitRole::primary),
            name + QStringLiteral("\n") + subtitle, m_list);
        item->setSizeHint(QSize(0, 52));
    }
    if (!m_shown.isEmpty()) {
        m_pages->setCurrentWidget(m_list);
        return;
    }
    m_empty->setText(m_search->text().isEmpty() ? l10n.convNoUploadedFiles() : l10n.convNoMatchingFiles());
    m_pages->setCurrentWidget(m_empty);
}
