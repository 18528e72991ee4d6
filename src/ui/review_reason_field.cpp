/*
 * The editor's text is the state from which the chips and the counter are derived, and it is kept
 * equal to the controller's text within the length limit. A chip click goes through applyPreset to
 * the editor, whose textChanged runs onEdited, which writes to the controller. A change made in
 * the controller comes back through onControllerChanged. Both directions compare the texts before
 * writing, which stops the two from calling each other without end. Each path finishes in
 * syncChips, which sets the checks and the counter anew.
 */
#include "ui/review_reason_field.h"

#include "base/app_localizations.h"
#include "ui/kit_style.h"
#include "ui/text_controller.h"

#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

constexpr int kReasonChipSpacing = 8;

// Lays the chips out left to right, wrapping onto further lines when narrow.
class ReasonChipFlow final : public QLayout
{
public:
    explicit ReasonChipFlow(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~ReasonChipFlow() override
    {
        // A QLayout subclass must delete its own items; takeAt returns null once the list is
        // empty, which ends the loop.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    // value() gives null past the end, which is how callers walking a layout know where to stop.
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same algorithm as setGeometry, so the height asked for matches the rows
    // really placed.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // Only as wide as the widest chip, so the row can shrink until each chip has a line to itself;
    // heightForWidth then supplies the real height.
    QSize minimumSize() const override
    {
        QSize size;
        for (const QLayoutItem* item : m_items)
            size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    // Returns the height used, and moves the items only when place is true. With a width of 200
    // and chips 90, 90 and 60 wide, all 30 high, the first two start at 0 and 98; the third would
    // end at 196 + 60 = 256, so it wraps to y = 38 and the result is 68.
    int arrange(const QRect& rect, bool place) const
    {
        int x = rect.x();
        int y = rect.y();
        int lineHeight = 0;
        for (QLayoutItem* item : m_items) {
            const QSize hint = item->sizeHint();
            // The first chip of a line never wraps, even if too wide, as that would only leave an
            // empty line. QRect::right() is x + width - 1, hence the + 1.
            if (x > rect.x() && x + hint.width() > rect.right() + 1) {
                x = rect.x();
                y += lineHeight + kReasonChipSpacing;
                lineHeight = 0;
            }
            if (place) item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + kReasonChipSpacing;
            lineHeight = std::max(lineHeight, hint.height());
        }
        return y + lineHeight - rect.y();
    }

    QList<QLayoutItem*> m_items;
};

} // namespace

QStringList ReviewReasonField::presets(const QObject* context)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    return {l10n.reviewReasonIncomplete(), l10n.reviewReasonOffTopic(), l10n.reviewReasonDuplicate(),
            l10n.reviewReasonNotPublic()};
}

ReviewReasonField::ReviewReasonField(TextController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_presets(presets(parent))
{
    setObjectName(QStringLiteral("reviewReasonField"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* chipRow = new QWidget(this);
    auto* flow = new ReasonChipFlow(chipRow);
    const QColor selected = KitStyle::color(this, KitRole::secondaryContainer);
    const QColor outline = KitStyle::color(this, KitRole::outlineVariant);
    // The index ties each chip to its entry in m_presets, which is read once from the parent's
    // locale, so both lists must keep the same order.
    for (int i = 0; i < m_presets.size(); ++i) {
        auto* chip = new QPushButton(m_presets.at(i), chipRow);
        chip->setObjectName(QStringLiteral("reviewReasonChip%1").arg(i));
        // A click toggles the chip before clicked is emitted; syncChips then puts the check where
        // the text says. setChecked does not emit clicked, so this cannot loop.
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 5px 12px; "
                                           "background: transparent; }"
                                           "QPushButton:checked { background: %2; border-color: %2; }")
                                .arg(outline.name(), selected.name()));
        // The chip's own toggling is replaced by the preset rule.
        connect(chip, &QPushButton::clicked, this, [this, i] { applyPreset(i); });
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    column->addWidget(chipRow);

    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("reviewReasonEditor"));
    m_edit->setPlaceholderText(AppLocalizations::forContext(parent).reviewReasonHint());
    // Tab moves on to the next widget instead of typing a tab into the reason.
    m_edit->setTabChangesFocus(true);
    const int line = m_edit->fontMetrics().lineSpacing();
    // Two to three lines plus 16 px: a line spacing of 17 gives 50 to 67 px.
    m_edit->setMinimumHeight(line * 2 + 16);
    m_edit->setMaximumHeight(line * 3 + 16);
    column->addWidget(m_edit);

    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("reviewReasonCounter"));
    m_counter->setAlignment(Qt::AlignRight);
    QPalette palette = m_counter->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_counter->setPalette(palette);
    column->addWidget(m_counter);

    connect(m_edit, &QPlainTextEdit::textChanged, this, &ReviewReasonField::onEdited);
    if (m_controller)
        m_listener = connect(m_controller, &TextController::changed, this, &ReviewReasonField::onControllerChanged);
    // Loads the initial text and sets chips and counter. It has to come after m_edit and m_counter
    // are created, since syncChips uses both.
    onControllerChanged(m_controller ? m_controller->text() : QString());
}

ReviewReasonField::~ReviewReasonField()
{
    // The caller's controller may outlive the field, so its signal is cut before the members go.
    // With no controller the handle is empty and this does nothing.
    disconnect(m_listener);
}

int ReviewReasonField::selectedPreset() const
{
    // Surrounding blanks are ignored, and a text that matches no preset gives -1.
    const QString trimmed = m_edit->toPlainText().trimmed();
    return int(m_presets.indexOf(trimmed));
}

void ReviewReasonField::applyPreset(int index)
{
    const QString preset = m_presets.value(index);
    // Choosing the selected preset again empties the field; any other choice replaces the whole
    // text, including what was typed by hand.
    if (m_edit->toPlainText().trimmed() == preset) {
        m_edit->clear();
    } else {
        m_edit->setPlainText(preset.left(kMaxLength));
        QTextCursor cursor = m_edit->textCursor();
        // setPlainText leaves the cursor at the start, so it is moved for typing to go on after
        // the preset.
        cursor.movePosition(QTextCursor::End);
        m_edit->setTextCursor(cursor);
    }
    m_edit->setFocus();
}

void ReviewReasonField::onControllerChanged(const QString& text)
{
    if (m_edit->toPlainText() != text) {
        // setPlainText runs onEdited at once. The flag keeps that call from writing back, so a
        // controller text of 250 characters shows as 200 here but stays whole in the controller
        // until the user edits.
        m_syncing = true;
        m_edit->setPlainText(text.left(kMaxLength));
        m_syncing = false;
    }
    syncChips();
}

void ReviewReasonField::onEdited()
{
    QString text = m_edit->toPlainText();
    if (text.size() > kMaxLength) {
        // Typing or pasting past the limit keeps the first 200 characters.
        text.truncate(kMaxLength);
        // Blocks textChanged so that the shortened text does not enter onEdited a second time; the
        // rest of this call handles it. size() counts UTF-16 units, so many emoji take two or more
        // of the 200.
        const QSignalBlocker block(m_edit);
        m_edit->setPlainText(text);
        QTextCursor cursor = m_edit->textCursor();
        cursor.movePosition(QTextCursor::End);
        m_edit->setTextCursor(cursor);
    }
    if (!m_syncing && m_controller && m_controller->text() != text) m_controller->setText(text);
    syncChips();
}

void ReviewReasonField::syncChips()
{
    // With -1 no index matches and all chips end up unchecked. The counter takes the untrimmed
    // text, so blanks count towards the limit although the chip match ignores them.
    const int selected = selectedPreset();
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips.at(i)->setChecked(i == selected);
    m_counter->setText(QStringLiteral("%1/%2").arg(m_edit->toPlainText().size()).arg(kMaxLength));
}
