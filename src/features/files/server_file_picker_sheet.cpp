/*
 * Lets the user choose one of their server files in a sheet and hands the record back to the
 * awaiting caller. The body loads the list once when it is built, keeps the full answer in one
 * list and the filtered part in another, and turns a click into a signal. The sheet's builder
 * stores the signalled record and closes the sheet with its index, which the caller's coroutine
 * turns back into the record. A generation counter decides which of several overlapping loads may
 * change the page.
 */
#include "features/files/server_file_picker_sheet.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/files/server_file_row.h"
#include "session/auth_state.h"
#include "ui/app_sheet.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/sheet_scaffold.h"
#include "ui/symbol_icons.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <memory>

Q_LOGGING_CATEGORY(lcServerFilePicker, "ServerFilePicker")

namespace {

// Thin dividers between the rows, indented past the badge.
class PickerDividerDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        // The line lies on a row's top edge, so skipping the first row gives three rows two
        // dividers and leaves none above the list.
        if (index.row() == 0) return;
        const QColor line = KitStyle::color(option.palette, KitRole::outlineVariant);
        painter->save();
        painter->setPen(QPen(line, 1));
        // 72 is where the texts of a row begin: 16 of margin, 44 of badge and 12 of spacing.
        painter->drawLine(option.rect.left() + 72, option.rect.top(), option.rect.right(), option.rect.top());
        painter->restore();
    }
};

} // namespace

QCoro::Task<std::optional<OvJson>> showServerFilePicker(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    // Shared by the builder's lambdas and this coroutine, because the sheet's result carries only
    // a number and the record needs a place to wait.
    auto records = std::make_shared<QList<OvJson>>();
    const AppSheet::Builder builder = [&l10n, records]() {
        auto* sheet = new SheetScaffold(l10n.convPickFromServer(), 0.85);
        sheet->setObjectName(QStringLiteral("serverFileSheet"));
        auto* body = new ServerFilePickerSheet(sheet);
        QObject::connect(body, &ServerFilePickerSheet::picked, sheet, [sheet, records](const OvJson& record) {
            records->append(record);
            // The first pick is appended at index 0, so the sheet closes with 0.
            AppSheet::closeWith(sheet, QVariant(int(records->size() - 1)));
        });
        sheet->setBody(body);
        return sheet;
    };
    const std::optional<int> index = co_await showAppSheet<int>(context, builder);
    // A sheet closed without a choice yields no index; the range test keeps at() within its
    // precondition for any other result.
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
    // The pages that refresh works on are created further down. Nothing in the constructor changes
    // the text after this point, so the slot first runs from typing or from the load.
    connect(m_search, &QLineEdit::textChanged, this, &ServerFilePickerSheet::refresh);

    auto* waiting = new QWidget();
    auto* waitingColumn = new QVBoxLayout(waiting);
    waitingColumn->addStretch();
    waitingColumn->addWidget(new InlineLoadingIndicator(28, 0, waiting), 0, Qt::AlignHCenter);
    waitingColumn->addStretch();
    m_list = new QListWidget();
    m_list->setObjectName(QStringLiteral("serverFileList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMinimumHeight(240);
    m_list->setItemDelegate(new PickerDividerDelegate(m_list));
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // List rows and m_shown have the same order because refresh fills both in one pass, so the
        // row number is also the index of the record.
        const int row = m_list->row(item);
        if (row >= 0 && row < m_shown.size()) Q_EMIT picked(m_shown.at(row));
    });
    m_empty = new QLabel();
    m_empty->setObjectName(QStringLiteral("serverFileEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_failed = new QWidget();
    m_failed->setObjectName(QStringLiteral("serverFileFailed"));
    auto* failedColumn = new QVBoxLayout(m_failed);
    auto* failedIcon = new KitIcon(Symbols::icon({"cloud_off"}), 40, KitRole::onSurfaceVariant, m_failed);
    failedIcon->setOpacity(0.6);
    auto* failedText = new QLabel(l10n.convFailedToLoadFiles(), m_failed);
    failedText->setAlignment(Qt::AlignCenter);
    auto* retryButton = new KitButton(KitButton::Kind::tonal, l10n.convRetry(), false, m_failed);
    retryButton->setObjectName(QStringLiteral("serverFileRetry"));
    connect(retryButton, &QPushButton::clicked, this, &ServerFilePickerSheet::retry);
    failedColumn->addStretch();
    failedColumn->addWidget(failedIcon, 0, Qt::AlignHCenter);
    failedColumn->addWidget(failedText);
    failedColumn->addWidget(retryButton, 0, Qt::AlignHCenter);
    failedColumn->addStretch();
    // The order of the pages is fixed: waiting, failed, empty, then the list.
    m_pages = new LoadStateBody({waiting, m_failed, m_empty, m_list}, this);
    column->addWidget(m_pages, 1);
    // Comes last because load switches the pages before its first await.
    load();
}

QList<OvJson> ServerFilePickerSheet::filter(const QList<OvJson>& files, const QString& search)
{
    // " Report " becomes "report" and finds "Q3-REPORT.pdf". A search of blanks only becomes empty
    // and keeps every file.
    const QString wanted = search.trimmed().toLower();
    if (wanted.isEmpty()) return files;
    QList<OvJson> kept;
    for (const OvJson& file : files) {
        // A record without a name counts as an empty name, so it is listed without a search but
        // drops out as soon as one is typed.
        if (jsonString(file, "file_name").value_or(QString()).toLower().contains(wanted)) kept << file;
    }
    return kept;
}

void ServerFilePickerSheet::retry()
{
    QCoro::Task<> started = load();
    Q_UNUSED(started)
}

QCoro::Task<> ServerFilePickerSheet::load()
{
    // Each load takes its own number. If a retry makes the counter 2 while load 1 still waits,
    // load 1 finds 1 != 2 after its await and leaves without touching the page.
    const int generation = ++m_generation;
    m_loading = true;
    m_pages->setState(LoadStateBody::State::loading);
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    QList<OvJson> files;
    bool failed = false;
    // Signed out: nothing is asked and the list is empty.
    if (uid && password) {
        try {
            files = co_await whileAlive(this, OvApiClient::instance().admin().getUserFiles(*uid, *password));
        } catch (const std::exception& e) {
            qCWarning(lcServerFilePicker) << "getUserFiles failed" << e.what();
            // The failure is only noted here and shown after the generation test, so an outdated
            // request cannot put up the error page over a newer load.
            failed = true;
        }
    }
    if (generation != m_generation) co_return;
    // Must be cleared before refresh runs, which returns at once while a load is marked as
    // running.
    m_loading = false;
    m_files = files;
    if (failed) {
        m_pages->setState(LoadStateBody::State::error);
        co_return;
    }
    refresh();
}

void ServerFilePickerSheet::refresh()
{
    // Typing during a load or on the failed page changes nothing visible. The text is not lost:
    // refresh reads the field again when a load succeeds.
    if (m_loading || m_pages->state() == LoadStateBody::State::error) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_shown = filter(m_files, m_search->text());
    m_list->clear();
    for (const OvJson& file : std::as_const(m_shown)) {
        auto* item = new QListWidgetItem(m_list);
        auto* row = new ServerFileRow(file, ServerFileRow::Mode::pick, m_list);
        // The list does not measure item widgets itself, so the item gets its height from the row:
        // a row of 60 makes an item of 61.
        item->setSizeHint(QSize(0, row->sizeHint().height() + 1));
        m_list->setItemWidget(item, row);
    }
    m_empty->setText(m_search->text().isEmpty() ? l10n.convNoUploadedFiles() : l10n.convNoMatchingFiles());
    m_pages->setState(m_shown.isEmpty() ? LoadStateBody::State::empty : LoadStateBody::State::content);
}
