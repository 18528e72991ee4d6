/*
 * Builds the input widgets of the settings editor out of plain Qt controls. Each constructor
 * stacks a caption, the control and usually a help line with the shared helpers, then connects the
 * control to the widget's own signals. Those connections use signals meant for user actions
 * (clicked, textEdited, activated, idClicked), so a value written by a setter is not reported
 * back. The multi-line text box has no such signal and is silenced while it is written. The token
 * field wraps a text field and passes its edits on.
 */
#include "features/server_settings/server_settings_inputs.h"

#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/kit_switch.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Minimum height shared by single-line inputs, dropdowns and segments, so that different kinds of
// fields line up when two stand in one row.
constexpr int kInputHeight = 40;

// Makes the wrapping, coloured label behind captions, help lines and titles. The scale multiplies
// the point size, so 10 pt at 0.85 gives 8.5 pt; this needs a font sized in points, as pointSizeF
// is -1 for one sized in pixels.
QLabel* inputCaption(const QString& text, QWidget* parent, KitRole role, double scale = 1.0)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps angle brackets in a label or a server value from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, role));
    label->setPalette(palette);
    return label;
}

// The muted help line under an input; hidden while empty.
QLabel* inputHelp(const QString& text, QWidget* parent)
{
    QLabel* help = inputCaption(text, parent, KitRole::onSurfaceVariant, 0.85);
    help->setObjectName(QStringLiteral("serverSettingHelp"));
    // A hidden label takes no room in the column, so a field without help gets no gap under it.
    help->setVisible(!text.isEmpty());
    return help;
}

// The column of an input: its label, the input and the help line, 4 apart.
QVBoxLayout* inputColumn(QWidget* field)
{
    // Passing the field to the constructor installs the layout on it, so the field must not have a
    // layout yet.
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    return column;
}

// The label above an input, added to its column.
QLabel* inputLabel(const QString& text, QVBoxLayout* column, QWidget* field)
{
    // The caption is returned so that the caller can make it the buddy of an input that does not
    // exist yet.
    QLabel* caption = inputCaption(text, field, KitRole::onSurfaceVariant, 0.92);
    caption->setObjectName(QStringLiteral("serverSettingLabel"));
    column->addWidget(caption);
    return caption;
}

// Takes the system's fixed-width font and puts a list of preferred families in front, tried in
// order; the style hint steers the fallback when none is installed. The size is 13 pixels whatever
// the widget's own font is.
QFont inputMonospaceFont(const QFont& base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({QStringLiteral("Fira Code"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                      QStringLiteral("Liberation Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    Q_UNUSED(base)
    return font;
}

} // namespace

// ---- Switch row ------------------------------------------------------------

ServerSettingSwitchRow::ServerSettingSwitchRow(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // This layout has no parent until addLayout hands it to the row, so the labels get the widget
    // as their parent explicitly.
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title = inputCaption(title, this, KitRole::onSurface);
    m_title->setObjectName(QStringLiteral("serverSettingTitle"));
    texts->addWidget(m_title);
    // Without a subtitle no label is made at all, so a lookup by its object name finds nothing.
    if (!subtitle.isEmpty()) {
        QLabel* sub = inputCaption(subtitle, this, KitRole::onSurfaceVariant, 0.88);
        sub->setObjectName(QStringLiteral("serverSettingSubtitle"));
        texts->addWidget(sub);
    }
    // The stretch gives the texts all spare width, which makes long titles wrap and keeps the
    // switch at the end.
    row->addLayout(texts, 1);
    m_switch = new KitSwitch(this);
    // The switch carries no text of its own, so screen readers get the title.
    m_switch->setAccessibleName(title);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // Only the user's taps are reported; setValue stays silent.
    connect(m_switch, &KitSwitch::clicked, this, [this](bool on) { Q_EMIT toggled(on); });
}

bool ServerSettingSwitchRow::value() const
{
    return m_switch->isChecked();
}

void ServerSettingSwitchRow::setValue(bool on)
{
    m_switch->setChecked(on);
}

// Disables the switch alone; the title and subtitle keep their normal look.
void ServerSettingSwitchRow::setInteractive(bool interactive)
{
    m_switch->setEnabled(interactive);
}

// ---- Text field ------------------------------------------------------------

ServerSettingTextField::ServerSettingTextField(Options options, QWidget* parent) : QWidget(parent)
{
    // maxLines decides which control is made: exactly one of m_box and m_line is set, and the
    // other methods branch on that. The icon, obscured and numeric options act on the single line
    // only, minLines and monospace on the box only, capitals on both.
    QVBoxLayout* column = inputColumn(this);
    QLabel* caption = inputLabel(options.label, column, this);

    if (options.maxLines > 1) {
        m_box = new QPlainTextEdit(this);
        m_box->setObjectName(QStringLiteral("serverSettingBox"));
        // Tab moves on to the next field instead of putting a tab character into the value.
        m_box->setTabChangesFocus(true);
        m_box->setAccessibleName(options.label);
        // The font has to be final before the metrics below are taken, or the heights would be
        // measured for another font.
        if (options.monospace) m_box->setFont(inputMonospaceFont(m_box->font()));
        // The hints replace the whole set, so the multi-line one is named again. They guide
        // on-screen keyboards and do not change the text typed.
        if (options.capitals) m_box->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhMultiLine);
        const QFontMetrics metrics(m_box->font());
        const int frame = 2 * (m_box->frameWidth() + static_cast<int>(m_box->document()->documentMargin())) + 4;
        // Zero or a negative number counts as one line. Only the lower end is clamped, so callers
        // keep minLines at or below maxLines.
        const int minLines = std::max(1, options.minLines);
        m_box->setMinimumHeight(metrics.lineSpacing() * minLines + frame);
        m_box->setMaximumHeight(metrics.lineSpacing() * options.maxLines + frame);
        caption->setBuddy(m_box);
        column->addWidget(m_box);
        // textChanged also fires for text set by code, so setText blocks the box's signals while
        // it writes.
        connect(m_box, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_box->signalsBlocked()) Q_EMIT edited(m_box->toPlainText());
        });
    } else {
        m_line = new QLineEdit(this);
        m_line->setObjectName(QStringLiteral("serverSettingLine"));
        m_line->setMinimumHeight(kInputHeight);
        m_line->setAccessibleName(options.label);
        if (!options.icon.isNull()) m_line->addAction(options.icon, QLineEdit::LeadingPosition);
        if (options.obscured) {
            m_line->setEchoMode(QLineEdit::Password);
            // Fixes the masking character to the bullet (8226), since the widget style would
            // otherwise choose it.
            m_line->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
        }
        if (options.numeric) m_line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // Replaces the hints set just before, so capitals win when both options are on.
        if (options.capitals) m_line->setInputMethodHints(Qt::ImhUppercaseOnly);
        caption->setBuddy(m_line);
        column->addWidget(m_line);
        // textEdited stays quiet when setText writes the line, so no blocker is needed there.
        connect(m_line, &QLineEdit::textEdited, this, &ServerSettingTextField::edited);
    }
    // Made even without help text, because setHelp may fill and show it later.
    m_help = inputHelp(options.help, this);
    column->addWidget(m_help);
}

QString ServerSettingTextField::text() const
{
    return m_line ? m_line->text() : m_box->toPlainText();
}

void ServerSettingTextField::setText(const QString& text)
{
    // Equal text must not be written again: a sync after a keystroke brings back what was just
    // typed, and writing it would throw the cursor to the end.
    if (this->text() == text) return;
    if (m_line) {
        m_line->setText(text);
        return;
    }
    // Blocks the box until the end of the method, so the new text is not reported as an edit.
    const QSignalBlocker quiet(m_box);
    m_box->setPlainText(text);
}

// Read-only rather than disabled, so the text can still be selected and copied. The flag is kept
// for isReadOnly.
void ServerSettingTextField::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    if (m_line) m_line->setReadOnly(readOnly);
    if (m_box) m_box->setReadOnly(readOnly);
}

void ServerSettingTextField::setHelp(const QString& help)
{
    m_help->setText(help);
    m_help->setVisible(!help.isEmpty());
}

// ---- Unlimited number field ------------------------------------------------

ServerSettingUnlimitedField::ServerSettingUnlimitedField(const QString& label, const QIcon& icon,
                                                         const QString& unlimitedLabel, QWidget* parent)
    : QWidget(parent)
{
    // Lays out the number line, the caption of the switch and the switch in one row. The widget
    // never writes the number itself: whoever handles unlimitedToggled has to set the text that
    // goes with the new state.
    QVBoxLayout* column = inputColumn(this);
    QLabel* caption = inputLabel(label, column, this);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    m_line = new QLineEdit(this);
    m_line->setObjectName(QStringLiteral("serverSettingLine"));
    m_line->setMinimumHeight(kInputHeight);
    m_line->setAccessibleName(label);
    m_line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (!icon.isNull()) m_line->addAction(icon, QLineEdit::LeadingPosition);
    caption->setBuddy(m_line);
    row->addWidget(m_line, 1);
    QLabel* small = inputCaption(unlimitedLabel, this, KitRole::onSurfaceVariant, 0.85);
    small->setObjectName(QStringLiteral("serverSettingUnlimitedLabel"));
    // Captions wrap by default; beside the stretching line this one would be squeezed into several
    // rows.
    small->setWordWrap(false);
    row->addWidget(small, 0, Qt::AlignVCenter);
    m_switch = new KitSwitch(this);
    m_switch->setObjectName(QStringLiteral("serverSettingUnlimitedSwitch"));
    m_switch->setAccessibleName(unlimitedLabel);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    column->addLayout(row);

    connect(m_line, &QLineEdit::textEdited, this, &ServerSettingUnlimitedField::edited);
    connect(m_switch, &KitSwitch::clicked, this, [this](bool on) {
        // The line is enabled or disabled before the signal goes out, so receivers find the widget
        // already consistent.
        syncEnabled();
        Q_EMIT unlimitedToggled(on);
    });
}

QString ServerSettingUnlimitedField::text() const
{
    return m_line->text();
}

// Skips equal text for the same reason as the text field: the cursor stays where the user is
// typing.
void ServerSettingUnlimitedField::setText(const QString& text)
{
    if (m_line->text() != text) m_line->setText(text);
}

bool ServerSettingUnlimitedField::isUnlimited() const
{
    return m_switch->isChecked();
}

void ServerSettingUnlimitedField::setUnlimited(bool unlimited)
{
    m_switch->setChecked(unlimited);
    // The clicked handler does not run for a change made by code, so the line is brought in step
    // here.
    syncEnabled();
}

void ServerSettingUnlimitedField::setInteractive(bool interactive)
{
    m_switch->setEnabled(interactive);
}

// Independent of the enabled state, which follows the switch. Lifting read-only after a save
// therefore does not open the number while unlimited is on.
void ServerSettingUnlimitedField::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_line->setReadOnly(readOnly);
}

void ServerSettingUnlimitedField::syncEnabled()
{
    m_line->setEnabled(!m_switch->isChecked());
}

// ---- Dropdown --------------------------------------------------------------

ServerSettingChoiceField::ServerSettingChoiceField(const QString& label, const QIcon& icon, const QString& help,
                                                   const QStringList& choices, QWidget* parent)
    : QWidget(parent), m_choices(choices)
{
    QVBoxLayout* column = inputColumn(this);
    QLabel* caption = inputLabel(label, column, this);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    // The icon stands beside the dropdown as a widget of its own and is left out when there is
    // none.
    if (!icon.isNull()) row->addWidget(new KitIcon(icon, 20, KitRole::onSurfaceVariant, this), 0, Qt::AlignVCenter);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("serverSettingChoice"));
    m_combo->setMinimumHeight(kInputHeight);
    m_combo->setAccessibleName(label);
    // The dropdown and m_choices are filled from the same list and not changed later, so an index
    // in one is valid in the other.
    m_combo->addItems(choices);
    caption->setBuddy(m_combo);
    row->addWidget(m_combo, 1);
    column->addLayout(row);
    column->addWidget(inputHelp(help, this));
    // activated fires for picks by the user, including a pick of the entry already chosen, and not
    // for setCurrentIndex.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= m_choices.size()) return; // an empty choice changes nothing
        m_value = m_choices.at(index);
        // Drops the text of an earlier value from outside the list.
        m_combo->setPlaceholderText(QString());
        Q_EMIT chosen(m_value);
    });
}

void ServerSettingChoiceField::setValue(const QString& value)
{
    m_value = value;
    const int index = static_cast<int>(m_choices.indexOf(value));
    // A value the list does not offer stays as the server gave it.
    m_combo->setPlaceholderText(index < 0 ? value : QString());
    // For choices a and b and the value c the index is -1: nothing is selected, the placeholder
    // shows c, and value() still returns c.
    m_combo->setCurrentIndex(index);
}

void ServerSettingChoiceField::setInteractive(bool interactive)
{
    m_combo->setEnabled(interactive);
}

// ---- Segmented selector ----------------------------------------------------

ServerSettingSegmentedField::ServerSettingSegmentedField(const QString& label, const QString& help,
                                                         const QStringList& segments, QWidget* parent)
    : QWidget(parent), m_segments(segments)
{
    QVBoxLayout* column = inputColumn(this);
    inputLabel(label, column, this);
    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(false); // none is chosen for a value outside the segments
    const QColor chosenBack = KitStyle::color(this, KitRole::secondaryContainer);
    const QColor line = KitStyle::color(this, KitRole::outline);
    // Each button's group id is its position in the segments, which the click handler and setValue
    // use to get from one to the other.
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("serverSettingSegment-") + segments.at(i));
        button->setText(segments.at(i));
        button->setCheckable(true);
        button->setMinimumHeight(kInputHeight);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The first and last segments get the rounded outer corners; a lone segment is both and
        // gets all four. The others drop their left border, so that neighbours share one line.
        const bool first = i == 0;
        const bool last = i == segments.size() - 1;
        button->setStyleSheet(
            QStringLiteral("QToolButton { border: 1px solid %1; padding: 6px 16px; %2 %3 }"
                           "QToolButton:checked { background: %4; }")
                .arg(line.name(),
                     first ? QStringLiteral("border-top-left-radius: 20px; border-bottom-left-radius: 20px;")
                           : QStringLiteral("border-left: none;"),
                     last ? QStringLiteral("border-top-right-radius: 20px; border-bottom-right-radius: 20px;")
                          : QString(),
                     chosenBack.name()));
        m_group->addButton(button, static_cast<int>(i));
        row->addWidget(button);
    }
    column->addLayout(row);
    column->addWidget(inputHelp(help, this));
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        if (id < 0 || id >= m_segments.size()) return;
        // The group is not exclusive, so a click only flips the clicked button. Setting the value
        // unchecks the former segment, and checks the chosen one again when the user clicked it a
        // second time.
        setValue(m_segments.at(id));
        Q_EMIT chosen(m_value);
    });
}

// Goes over all buttons, so a value outside the segments unchecks every one and is still kept in
// m_value.
void ServerSettingSegmentedField::setValue(const QString& value)
{
    m_value = value;
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        if (QAbstractButton* button = m_group->button(static_cast<int>(i)))
            button->setChecked(m_segments.at(i) == value);
    }
}

void ServerSettingSegmentedField::setInteractive(bool interactive)
{
    for (QAbstractButton* button : m_group->buttons())
        button->setEnabled(interactive);
}

// Null for an unknown value: indexOf gives -1, and no button has that id.
QToolButton* ServerSettingSegmentedField::segment(const QString& value) const
{
    return qobject_cast<QToolButton*>(m_group->button(static_cast<int>(m_segments.indexOf(value))));
}

// ---- Shared token ----------------------------------------------------------

ServerSettingTokenField::ServerSettingTokenField(const QString& label, const QIcon& icon, const QString& clearLabel,
                                                 QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* column = inputColumn(this);
    ServerSettingTextField::Options options;
    options.label = label;
    options.icon = icon;
    options.obscured = true;
    // Label, icon and masking come from the wrapped text field, whose edits are passed on
    // unchanged below.
    m_input = new ServerSettingTextField(options, this);
    column->addWidget(m_input);
    m_clear = new QCheckBox(clearLabel, this);
    m_clear->setObjectName(QStringLiteral("serverSettingTokenClear"));
    // Hidden until setTokenConfigured says that there is a token to clear.
    m_clear->hide();
    column->addWidget(m_clear);
    connect(m_input, &ServerSettingTextField::edited, this, &ServerSettingTokenField::edited);
    connect(m_clear, &QCheckBox::clicked, this, [this](bool on) { Q_EMIT clearToggled(on); });
}

// Only visibility and help change. Hiding the box does not uncheck it; that takes a call of
// setClear.
void ServerSettingTokenField::setTokenConfigured(bool configured, const QString& help)
{
    m_clear->setVisible(configured);
    m_input->setHelp(help);
}

void ServerSettingTokenField::setClear(bool clear)
{
    m_clear->setChecked(clear);
}

void ServerSettingTokenField::setReadOnly(bool readOnly)
{
    m_input->setReadOnly(readOnly);
}

// ---- Read-only tile --------------------------------------------------------

ServerSettingReadOnlyTile::ServerSettingReadOnlyTile(const QIcon& icon, const QString& label, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("serverSettingTileBox"));
    box->setFixedSize(40, 40);
    box->setAttribute(Qt::WA_StyledBackground);
    // The rule names the box by its object name, so the background and radius do not spread to the
    // icon inside.
    box->setStyleSheet(QStringLiteral("#serverSettingTileBox { background: %1; border-radius: 10px; }")
                           .arg(KitStyle::color(this, KitRole::surfaceContainerHigh).name()));
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(new KitIcon(icon, 20, KitRole::onSurfaceVariant, box), 0, Qt::AlignCenter);
    row->addWidget(box);
    QLabel* title = inputCaption(label, this, KitRole::onSurface);
    title->setObjectName(QStringLiteral("serverSettingTitle"));
    row->addWidget(title, 1);
    m_value = inputCaption(QString(), this, KitRole::onSurface, 1.05);
    m_value->setObjectName(QStringLiteral("serverSettingTileValue"));
    // The value stays on one line and the title takes the remaining width, wrapping if it must.
    m_value->setWordWrap(false);
    // Starts from the label's own font, so the 1.05 scale survives and only the weight changes.
    QFont font = m_value->font();
    font.setWeight(QFont::DemiBold);
    m_value->setFont(font);
    row->addWidget(m_value, 0, Qt::AlignVCenter);
}

void ServerSettingReadOnlyTile::setValue(const QString& value)
{
    m_value->setText(value);
}
