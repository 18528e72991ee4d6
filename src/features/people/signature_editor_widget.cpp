/*
 * Swaps two child widgets in one layout, a display row and an editor, with m_editing telling which
 * is shown. A click or key on the row reaches toggleEdit through the event filter, and the cancel
 * button calls it directly; saveSignature closes the editor and hands the text to the callback.
 * After construction m_signature changes only through setSignature, so after a save the row shows
 * the old text until the owner calls that. applyTexts refreshes the captions and the row's colour.
 */
#include "features/people/signature_editor_widget.h"

#include "base/app_localizations.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// Sets the field's height only; longer text scrolls and is not cut.
constexpr int kSignatureFieldLines = 3;

} // namespace

SignatureEditorWidget::SignatureEditorWidget(const std::optional<QString>& signature, SaveCallback onSave,
                                             QWidget* parent)
    : QWidget(parent), m_signature(signature), m_onSave(std::move(onSave))
{
    // Only the shown mode takes room.
    auto* modes = new QVBoxLayout(this);
    modes->setContentsMargins(0, 0, 0, 0);
    modes->setSpacing(0);

    m_display = new QWidget(this);
    m_display->setObjectName(QStringLiteral("signatureDisplay"));
    m_display->setCursor(Qt::PointingHandCursor);
    m_display->setFocusPolicy(Qt::StrongFocus);
    // The row is a plain QWidget with no click signal, so its mouse and key events are caught in
    // eventFilter.
    m_display->installEventFilter(this);
    auto* displayRow = new QHBoxLayout(m_display);
    displayRow->setContentsMargins(0, 6, 0, 6);
    displayRow->setSpacing(8);
    displayRow->addWidget(new KitIcon(kitGlyphIcon(KitGlyph::edit), 20, KitRole::onSurfaceVariant, m_display));
    m_text = new QLabel(m_display);
    m_text->setObjectName(QStringLiteral("signatureText"));
    // Whatever the signature holds is shown as typed, never as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    // Lets a click on the text land on the row itself, where the filter is listening.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    displayRow->addWidget(m_text, 1);
    displayRow->addWidget(new KitIcon(kitGlyphIcon(KitGlyph::chevronRight), 20, KitRole::onSurfaceVariant, m_display));
    modes->addWidget(m_display);

    auto* editor = new QWidget(this);
    m_editor = editor;
    editor->setObjectName(QStringLiteral("signatureEditor"));
    auto* editColumn = new QVBoxLayout(editor);
    editColumn->setContentsMargins(0, 6, 0, 6);
    editColumn->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(new KitIcon(kitGlyphIcon(KitGlyph::edit), 20, KitRole::onSurfaceVariant, editor));
    m_editTitle = new QLabel(editor);
    QFont titleFont = m_editTitle->font();
    titleFont.setWeight(QFont::Medium);
    m_editTitle->setFont(titleFont);
    header->addWidget(m_editTitle, 1);
    editColumn->addLayout(header);
    m_field = new QPlainTextEdit(editor);
    m_field->setObjectName(QStringLiteral("signatureField"));
    m_field->setTabChangesFocus(true);
    const int lineHeight = m_field->fontMetrics().lineSpacing();
    // Three lines, the document margin above and below, and 8 spare pixels: with a line spacing of
    // 17 and a margin of 4 that is 51 + 8 + 8 = 67.
    m_field->setFixedHeight(lineHeight * kSignatureFieldLines + 2 * int(m_field->document()->documentMargin()) + 8);
    m_field->setPlainText(signature.value_or(QString()));
    editColumn->addWidget(m_field);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new KitButton(KitButton::Kind::text, QString(), false, editor);
    m_cancel->setObjectName(QStringLiteral("signatureCancel"));
    connect(m_cancel, &QAbstractButton::clicked, this, &SignatureEditorWidget::toggleEdit);
    buttons->addWidget(m_cancel);
    m_save = new KitButton(KitButton::Kind::filled, QString(), false, editor);
    m_save->setObjectName(QStringLiteral("signatureSave"));
    connect(m_save, &QAbstractButton::clicked, this, &SignatureEditorWidget::saveSignature);
    buttons->addWidget(m_save);
    editColumn->addLayout(buttons);
    modes->addWidget(editor);
    editor->hide();

    // Needs the labels, the field and the buttons above to exist, since it writes to them without
    // null checks.
    applyTexts();
}

void SignatureEditorWidget::setSignature(const std::optional<QString>& signature)
{
    m_signature = signature;
    applyTexts();
}

void SignatureEditorWidget::toggleEdit()
{
    if (m_editing) {
        // Cancel: the owner's latest signature comes back into the field.
        m_field->setPlainText(m_signature.value_or(QString()));
    }
    m_editing = !m_editing;
    m_display->setVisible(!m_editing);
    m_editor->setVisible(m_editing);
    // Comes after the editor is shown, so that typing goes to the field at once.
    if (m_editing) m_field->setFocus(Qt::OtherFocusReason);
}

void SignatureEditorWidget::saveSignature()
{
    const QString text = m_field->toPlainText();
    m_editing = false;
    m_editor->hide();
    m_display->show();
    // Runs last, with display mode already restored, so a callback that calls setSignature updates
    // the visible row.
    if (m_onSave) m_onSave(text);
}

bool SignatureEditorWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_display) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Releasing outside the row after a press inside it does not open the editor.
            if (mouse->button() == Qt::LeftButton && m_display->rect().contains(mouse->position().toPoint())) {
                toggleEdit();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                toggleEdit();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SignatureEditorWidget::applyTexts()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Only spaces is still a signature: shown as it is.
    const bool empty = !m_signature || m_signature->isEmpty();
    m_text->setText(empty ? l10n.signatureCreate() : *m_signature);
    // Starts from the label's own palette, so that only the text colour changes: the variant
    // colour for the create prompt, the normal one for a real signature.
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText,
                     KitStyle::color(this, empty ? KitRole::onSurfaceVariant : KitRole::onSurface));
    m_text->setPalette(palette);
    m_editTitle->setText(l10n.signatureEdit());
    m_field->setPlaceholderText(l10n.signatureHint());
    m_cancel->setText(l10n.signatureCancel());
    m_save->setText(l10n.signatureSave());
}

void SignatureEditorWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyTexts sets a palette on the child label, not on this widget, so reacting to
    // PaletteChange here does not trigger itself again.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) applyTexts();
}
