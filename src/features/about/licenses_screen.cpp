#include "features/about/licenses_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/about/licence_table.h"
#include "features/messages/browser_service.h"
#include "ui/app_sheet.h"
#include "ui/clickable_frame.h"
#include "ui/clipboard_text.h"
#include "ui/divider_line.h"
#include "ui/elided_label.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/ov_search_field.h"
#include "ui/page_title_bar.h"
#include "ui/sheet_scaffold.h"
#include "ui/symbol_icons.h"
#include "ui/text_controller.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {

constexpr const char* kLicenceOpenSymbol = "open_in_new";
constexpr const char* kLicenceHomeSymbol = "home";
constexpr const char* kLicenceCodeSymbol = "code";
constexpr int kLicenceCardMarginX = 16;
constexpr int kLicenceCardMarginY = 4;
constexpr int kLicenceCardPadding = 14;
constexpr int kLicenceCardRadius = 12;
constexpr int kLicenceBadgePadX = 8;
constexpr int kLicenceBadgePadY = 2;
constexpr int kLicenceChipPadX = 6;
constexpr int kLicenceChipPadY = 2;
constexpr int kLicenceChipSpacing = 6;
constexpr int kLicenceLineSpacing = 6;
constexpr double kLicenceDetailHeightFraction = 0.7;

QFont licenceNameFont(QFont font)
{
    font.setBold(true);
    return font;
}

QFont licenceSmallFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// The description on at most two lines, the second cut with an ellipsis when
// more text follows.
QStringList licenceDescriptionLines(const QString& description, const QFont& font, int width)
{
    QStringList lines;
    const QString text = description.simplified();
    if (text.isEmpty() || width <= 0) return lines;
    QList<std::pair<int, int>> spans;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (spans.size() <= 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    if (spans.isEmpty()) return lines;
    lines.append(text.mid(spans.at(0).first, spans.at(0).second).trimmed());
    if (spans.size() == 2)
        lines.append(text.mid(spans.at(1).first, spans.at(1).second).trimmed());
    else if (spans.size() > 2)
        lines.append(QFontMetrics(font).elidedText(text.mid(spans.at(1).first), Qt::ElideRight, width));
    return lines;
}

// The whole pixels a text needs: rounded up, so that eliding it to that width keeps it whole.
int licenceTextWidth(const QFont& font, const QString& text)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// Small rounded chips in rows, from left to right, starting at origin.
QList<QRect> licenceFlowChips(const QStringList& labels, const QFont& font, QPoint origin, int width)
{
    QList<QRect> rects;
    const QFontMetrics metrics(font);
    const int height = metrics.height() + 2 * kLicenceChipPadY;
    int x = origin.x();
    int y = origin.y();
    for (const QString& label : labels) {
        const int w = std::min(width, licenceTextWidth(font, label) + 2 * kLicenceChipPadX);
        if (x > origin.x() && x + w > origin.x() + width) {
            x = origin.x();
            y += height + kLicenceChipSpacing;
        }
        rects.append(QRect(x, y, w, height));
        x += w + kLicenceChipSpacing;
    }
    return rects;
}

void licencePaintChip(QPainter& painter, const QRect& rect, const QString& text, const QWidget* widget)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::color(widget, KitRole::secondaryContainer));
    painter.drawRoundedRect(rect, 6, 6);
    painter.setPen(KitStyle::color(widget, KitRole::onSecondaryContainer));
    const QFontMetrics metrics(painter.font());
    painter.drawText(rect.adjusted(kLicenceChipPadX, 0, -kLicenceChipPadX, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(text, Qt::ElideRight, rect.width() - 2 * kLicenceChipPadX));
}

QLabel* licenceLabel(const QString& text, QWidget* parent, KitRole role, bool bold = false, double scale = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(bold);
    if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, role));
    label->setPalette(palette);
    return label;
}

// The licence identifiers as a row of chips that wraps.
class LicenceChipRow final : public QWidget
{
public:
    LicenceChipRow(QStringList labels, QWidget* parent) : QWidget(parent), m_labels(std::move(labels))
    {
        setObjectName(QStringLiteral("licenceChips"));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QStringList labels() const { return m_labels; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QList<QRect> rects = licenceFlowChips(m_labels, licenceSmallFont(font()), QPoint(0, 0), width);
        return rects.isEmpty() ? 0 : rects.last().bottom() + 1;
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(licenceSmallFont(font()));
        const QList<QRect> rects = licenceFlowChips(m_labels, painter.font(), QPoint(0, 0), width());
        for (int i = 0; i < rects.size(); ++i)
            licencePaintChip(painter, rects.at(i), m_labels.at(i), this);
    }

private:
    QStringList m_labels;
};

// A link of the sheet: icon, label, the address on one line and an
// open-in-new symbol; a click hands the address on.
class LicenceLinkItem final : public ClickableFrame
{
public:
    LicenceLinkItem(const Symbols::Symbol& symbol, const QString& label, QString address,
                    std::function<void(const QString&)> onOpen, QWidget* parent)
        : ClickableFrame(parent), m_address(std::move(address))
    {
        if (onOpen) connect(this, &ClickableFrame::clicked, this, [this, onOpen] { onOpen(m_address); });
        setAttribute(Qt::WA_StyledBackground);
        setObjectName(QStringLiteral("licenceLinkItem"));
        setStyleSheet(QStringLiteral("#licenceLinkItem { background: %1; border-radius: 10px; }")
                          .arg(KitStyle::color(parent, KitRole::surfaceContainerHigh).name()));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->addWidget(new KitIcon(Symbols::icon(symbol, KitRole::primary), 20, KitRole::primary, this));
        auto* column = new QVBoxLayout();
        column->setSpacing(2);
        m_label = licenceLabel(label, this, KitRole::onSurface, true);
        column->addWidget(m_label);
        auto* addressLabel = new ElidedLabel(this);
        addressLabel->setText(m_address);
        addressLabel->setObjectName(QStringLiteral("licenceLinkAddress"));
        column->addWidget(addressLabel);
        row->addLayout(column, 1);
        row->addWidget(new KitIcon(Symbols::icon(Symbols::Symbol{kLicenceOpenSymbol}, KitRole::onSurfaceVariant), 18,
                                   KitRole::onSurfaceVariant, this));
    }

    QString label() const { return m_label->text(); }
    QString address() const { return m_address; }

private:
    QLabel* m_label = nullptr;
    QString m_address;
};

// The sheet's body opens the sheet to its full allowed height.
class LicenceDetailScroll final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override { return {480, 4000}; }
};

} // namespace

// ---- Model ---------------------------------------------------------------------

LicencePackageModel::LicencePackageModel(const LicenceTable& table, QObject* parent)
    : QAbstractListModel(parent), m_table(table)
{
    setQuery(QString());
}

void LicencePackageModel::setQuery(const QString& query)
{
    beginResetModel();
    m_query = query;
    m_listed.clear();
    const QString needle = query.toLower();
    for (qsizetype i = 0; i < m_table.size(); ++i) {
        const LicencePackage& p = m_table.at(i);
        if (needle.isEmpty() || p.name.toLower().contains(needle) || p.description.toLower().contains(needle))
            m_listed.append(i);
    }
    endResetModel();
}

const LicencePackage& LicencePackageModel::package(int listed) const
{
    return m_table.at(m_listed.at(listed));
}

int LicencePackageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_listed.size());
}

QVariant LicencePackageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_listed.size()) return {};
    const LicencePackage& p = package(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return p.name;
    if (role == Qt::ToolTipRole) return p.description;
    return {};
}

// ---- Cards ---------------------------------------------------------------------

LicenceCardLayout LicenceCardDelegate::layoutCard(const LicencePackage& package, int width, const QFont& font)
{
    LicenceCardLayout out;
    const int left = kLicenceCardMarginX + kLicenceCardPadding;
    const int inner = std::max(0, width - 2 * (kLicenceCardMarginX + kLicenceCardPadding));
    int y = kLicenceCardMarginY + kLicenceCardPadding;

    const QFontMetrics nameMetrics(licenceNameFont(font));
    const QFont small = licenceSmallFont(font);
    const QFontMetrics smallMetrics(small);
    int nameWidth = inner;
    if (!package.version.isEmpty()) {
        const int badgeWidth = std::min(inner / 2, licenceTextWidth(small, package.version) + 2 * kLicenceBadgePadX);
        const int badgeHeight = smallMetrics.height() + 2 * kLicenceBadgePadY;
        out.badge =
            QRect(left + inner - badgeWidth, y + (nameMetrics.height() - badgeHeight) / 2, badgeWidth, badgeHeight);
        nameWidth = inner - badgeWidth - 8;
    }
    out.name = QRect(left, y, std::max(0, nameWidth), nameMetrics.height());
    y += nameMetrics.height();

    const QFontMetrics metrics(font);
    const QStringList lines = licenceDescriptionLines(package.description, font, inner);
    if (!lines.isEmpty()) y += kLicenceLineSpacing / 2;
    for (int i = 0; i < lines.size(); ++i) {
        out.descriptionLines.append(QRect(left, y, inner, metrics.height()));
        y += metrics.height();
    }
    if (!package.licenses.isEmpty()) {
        y += kLicenceLineSpacing;
        out.chips = licenceFlowChips(package.licenses, small, QPoint(left, y), inner);
        y = out.chips.last().bottom() + 1;
    }
    out.height = y + kLicenceCardPadding + kLicenceCardMarginY;
    return out;
}

QSize LicenceCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const LicencePackageModel*>(index.model());
    if (!model) return QStyledItemDelegate::sizeHint(option, index);
    const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    return {width, layoutCard(model->package(index.row()), width, option.font).height};
}

void LicenceCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const LicencePackageModel*>(index.model());
    if (!model) return;
    const LicencePackage& p = model->package(index.row());
    const QWidget* widget = option.widget;
    const LicenceCardLayout layout = layoutCard(p, option.rect.width(), option.font);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(option.rect.topLeft());

    const QRect card(kLicenceCardMarginX, kLicenceCardMarginY, option.rect.width() - 2 * kLicenceCardMarginX,
                     layout.height - 2 * kLicenceCardMarginY);
    QColor background = KitStyle::color(widget, KitRole::surfaceContainerLow);
    if (option.state & QStyle::State_MouseOver)
        background = KitStyle::mix(background, KitStyle::color(widget, KitRole::onSurface), 0.06);
    painter->setPen(QPen(KitStyle::color(widget, KitRole::outlineVariant), 1));
    painter->setBrush(background);
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), kLicenceCardRadius, kLicenceCardRadius);

    const QFont nameFont = licenceNameFont(option.font);
    painter->setFont(nameFont);
    painter->setPen(KitStyle::color(widget, KitRole::onSurface));
    painter->drawText(layout.name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(p.name, Qt::ElideRight, layout.name.width()));

    const QFont small = licenceSmallFont(option.font);
    if (!layout.badge.isEmpty()) {
        painter->setFont(small);
        painter->setPen(Qt::NoPen);
        painter->setBrush(KitStyle::color(widget, KitRole::primaryContainer));
        painter->drawRoundedRect(layout.badge, layout.badge.height() / 2.0, layout.badge.height() / 2.0);
        painter->setPen(KitStyle::color(widget, KitRole::onPrimaryContainer));
        painter->drawText(
            layout.badge, Qt::AlignCenter,
            QFontMetrics(small).elidedText(p.version, Qt::ElideRight, layout.badge.width() - 2 * kLicenceBadgePadX));
    }

    painter->setFont(option.font);
    painter->setPen(KitStyle::color(widget, KitRole::onSurfaceVariant));
    const QStringList lines =
        layout.descriptionLines.isEmpty()
            ? QStringList()
            : licenceDescriptionLines(p.description, option.font, layout.descriptionLines.first().width());
    for (int i = 0; i < lines.size() && i < layout.descriptionLines.size(); ++i)
        painter->drawText(layout.descriptionLines.at(i), Qt::AlignLeft | Qt::AlignVCenter, lines.at(i));

    painter->setFont(small);
    for (int i = 0; i < layout.chips.size(); ++i)
        licencePaintChip(*painter, layout.chips.at(i), p.licenses.at(i), widget);
    painter->restore();
}

// ---- Screen --------------------------------------------------------------------

LicensesScreen::LicensesScreen(QWidget* parent) : LicensesScreen(LicenceTable::embedded(), parent) {}

LicensesScreen::LicensesScreen(const LicenceTable& table, QWidget* parent) : QWidget(parent), m_table(table)
{
    setObjectName(QStringLiteral("licensesScreen"));
    setProperty("ovRole", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground, true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    // Not a column of boxes at the top: the router lays its back control over
    // the bar's leading corner, where the bar leaves room for it.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    grid->addLayout(column, 0, 0);
    auto* bar = new PageTitleBar(l10n.licensesTitle(), PageTitleBar::Back::router, QString(), this);
    bar->setProperty("ovRole", QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    column->addWidget(bar);

    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(kLicenceCardMarginX, 4, kLicenceCardMarginX, 4);
    m_searchText = new TextController(QString(), this);
    OVSearchField::Params params;
    params.hint = l10n.licensesSearchHint();
    params.onChanged = [this](const QString& text) { updateSearch(text); };
    params.onClear = [this] { updateSearch(QString()); };
    m_search = new OVSearchField(m_searchText, std::move(params), this);
    m_search->setObjectName(QStringLiteral("licensesSearchField"));
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    m_count = licenceLabel(QString(), this, KitRole::onSurfaceVariant);
    m_count->setObjectName(QStringLiteral("licensesCount"));
    m_count->setContentsMargins(kLicenceCardMarginX + 4, 4, kLicenceCardMarginX, 4);
    column->addWidget(m_count);

    m_body = new QStackedWidget(this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("licensesList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_model = new LicencePackageModel(m_table, this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new LicenceCardDelegate(m_list));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) showPackageDetail(index.row());
    });
    m_body->addWidget(m_list);
    m_empty = licenceLabel(l10n.licensesNoPackages(), m_body, KitRole::onSurfaceVariant);
    m_empty->setObjectName(QStringLiteral("licensesEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_body->addWidget(m_empty);
    column->addWidget(m_body, 1);

    updateSearch(QString());
}

QStringList LicensesScreen::symbolNames()
{
    QStringList names;
    for (const char* name : {kLicenceOpenSymbol, kLicenceHomeSymbol, kLicenceCodeSymbol})
        names.append(QString::fromLatin1(name));
    return names;
}

LicensesScreen::~LicensesScreen()
{
    if (m_sheet) m_sheet->dismiss();
}

SheetScaffold* LicensesScreen::detailSheet() const
{
    return m_sheet;
}

void LicensesScreen::updateSearch(const QString& query)
{
    m_model->setQuery(query);
    const int listed = m_model->rowCount();
    m_count->setText(AppLocalizations::forContext(this).licensesCount(QString::number(listed)));
    m_body->setCurrentWidget(listed == 0 ? static_cast<QWidget*>(m_empty) : m_list);
}

void LicensesScreen::showPackageDetail(int listed)
{
    if (m_sheet || listed < 0 || listed >= m_model->rowCount()) return;
    const qsizetype row = m_model->tableRow(listed);
    QPointer<LicensesScreen> self(this);
    const AppSheet::Builder builder = [self, row]() -> SheetScaffold* {
        if (!self) return nullptr;
        auto* sheet = new SheetScaffold(self->m_table.at(row).name, kLicenceDetailHeightFraction);
        sheet->setObjectName(QStringLiteral("licenceDetailSheet"));
        sheet->setBody(self->buildDetailBody(row));
        self->m_sheet = sheet;
        return sheet;
    };
    QCoro::Task<QVariant> opening = AppSheet::open(this, builder);
    Q_UNUSED(opening)
}

QWidget* LicensesScreen::buildDetailBody(qsizetype tableRow)
{
    const LicencePackage& p = m_table.at(tableRow);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* scroll = new LicenceDetailScroll();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 4, 20, 20);
    layout->setSpacing(8);

    if (!p.version.isEmpty()) {
        QLabel* version = licenceLabel(l10n.licensesVersionLine(p.version), content, KitRole::onSurfaceVariant);
        version->setObjectName(QStringLiteral("licenceVersion"));
        layout->addWidget(version);
    }
    auto* divider = dividerLine(content);
    layout->addWidget(divider);

    const auto section = [&](const QString& title, const QString& name) {
        QLabel* header = licenceLabel(title, content, KitRole::onSurface, true, 1.1);
        header->setObjectName(name);
        layout->addSpacing(8);
        layout->addWidget(header);
    };

    if (!p.description.isEmpty()) {
        section(l10n.licensesDescription(), QStringLiteral("licenceSectionDescription"));
        QLabel* text = licenceLabel(p.description, content, KitRole::onSurface);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
    }
    if (!p.licenses.isEmpty()) {
        section(l10n.licensesLicenseType(), QStringLiteral("licenceSectionType"));
        layout->addWidget(new LicenceChipRow(p.licenses, content));
    }
    if (!p.homepage.isEmpty() || !p.repository.isEmpty()) {
        section(l10n.licensesLinks(), QStringLiteral("licenceSectionLinks"));
        QPointer<LicensesScreen> self(this);
        const auto open = [self](const QString& address) {
            if (!self) return;
            QCoro::Task<void> opening = self->openLink(address);
            Q_UNUSED(opening)
        };
        if (!p.homepage.isEmpty())
            layout->addWidget(new LicenceLinkItem(Symbols::Symbol{kLicenceHomeSymbol}, l10n.licensesHomepage(),
                                                  p.homepage, open, content));
        if (!p.repository.isEmpty())
            layout->addWidget(new LicenceLinkItem(Symbols::Symbol{kLicenceCodeSymbol}, l10n.licensesRepository(),
                                                  p.repository, open, content));
    }
    if (m_table.hasLicenceText(tableRow)) {
        auto* header = new QHBoxLayout();
        QLabel* title = licenceLabel(l10n.licensesLicenseText(), content, KitRole::onSurface, true, 1.1);
        title->setObjectName(QStringLiteral("licenceSectionText"));
        header->addWidget(title, 1);
        auto* copy = new QToolButton(content);
        copy->setObjectName(QStringLiteral("licenceCopyText"));
        copy->setAutoRaise(true);
        copy->setIcon(kitGlyphIcon(KitGlyph::contentCopy, KitRole::onSurfaceVariant));
        copy->setIconSize(QSize(20, 20));
        copy->setToolTip(l10n.licensesCopyTooltip());
        copy->setAccessibleName(l10n.licensesCopyTooltip());
        QPointer<LicensesScreen> self(this);
        connect(copy, &QToolButton::clicked, this, [self, tableRow] {
            if (!self) return;
            QCoro::Task<void> copying = self->copyLicenceText(tableRow);
            Q_UNUSED(copying)
        });
        header->addWidget(copy);
        layout->addSpacing(8);
        layout->addLayout(header);

        auto* box = new QFrame(content);
        box->setObjectName(QStringLiteral("licenceTextBox"));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("#licenceTextBox { background: %1; border-radius: 8px; }")
                               .arg(KitStyle::color(this, KitRole::surfaceContainerHigh).name()));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(12, 12, 12, 12);
        QLabel* text = licenceLabel(m_table.licenceText(tableRow), box, KitRole::onSurface);
        text->setObjectName(QStringLiteral("licenceText"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(font().pointSizeF() * 0.8);
        text->setFont(mono);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        boxLayout->addWidget(text);
        layout->addWidget(box);
    }
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QCoro::Task<void> LicensesScreen::copyLicenceText(qsizetype tableRow)
{
    const QString text = m_table.licenceText(tableRow);
    const bool copied = co_await whileAlive(this, copyTextToClipboard(text));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (copied)
        OrvaneSnackbarService::instance().show(l10n.licensesCopied());
    else
        OrvaneSnackbarService::instance().showError(l10n.bubbleCopyFailed());
}

QCoro::Task<void> LicensesScreen::openLink(QString address)
{
    // An address that does not parse does nothing.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) co_return;
    QWidget* context = m_sheet ? static_cast<QWidget*>(m_sheet.data()) : this;
    co_await whileAlive(this, BrowserService::instance().openUri(context, url));
}
