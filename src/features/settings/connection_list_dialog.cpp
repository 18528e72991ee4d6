/*
 * Asks the user to edit a list as plain text, one entry per line, and hands back the text, a wish
 * to reset, or nothing. ask() builds the dialog inside an overlay, turns its three outcome signals
 * into a QVariant for the overlay to return, and unpacks that into a Result. confirm() runs the
 * caller's check before it signals, so a refused text never leaves the dialog. The field's height
 * follows its line count through _fitHeight().
 */
#include "features/settings/connection_list_dialog.h"

#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

ConnectionListDialog::ConnectionListDialog(Params params, QWidget* parent) : QFrame(parent), m_params(std::move(params))
{
    setObjectName(QStringLiteral("connectionListDialog"));
    setMaximumWidth(OrvaneDialogOverlay::kMaxBodyWidth);
    setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    const int padding = OrvaneAlertDialog::kPadding;
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(16);

    auto* title = new QLabel(m_params.title, this);
    title->setObjectName(QStringLiteral("connectionListTitle"));
    title->setWordWrap(true);
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 1.55);
    title->setFont(large);
    layout->addWidget(title);

    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("connectionListField"));
    m_edit->setPlainText(m_params.initialText);
    m_edit->setPlaceholderText(m_params.hint);
    m_edit->setTabChangesFocus(true);
    // Without wrapping each line takes one row, which lets _fitHeight() count blocks as rows.
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(m_edit);
    connect(m_edit->document(), &QTextDocument::contentsChanged, this, &ConnectionListDialog::_fitHeight);
    // The initial text was set before the connection above, so the first fit has to be made by
    // hand.
    _fitHeight();

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("connectionListProblem"));
    // The message can quote lines the user typed, which must not be read as markup.
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    QPalette problemPalette = m_problem->palette();
    problemPalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::error));
    m_problem->setPalette(problemPalette);
    m_problem->hide();
    layout->addWidget(m_problem);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    // Without a label m_reset stays null, so resetButton() can return null.
    if (!m_params.resetLabel.isEmpty()) {
        m_reset = new KitButton(KitButton::Kind::text, m_params.resetLabel, false, this);
        m_reset->setObjectName(QStringLiteral("connectionListReset"));
        connect(m_reset, &QAbstractButton::clicked, this, &ConnectionListDialog::resetChosen);
        actions->addWidget(m_reset);
    }
    actions->addStretch(1);
    m_cancel = new KitButton(KitButton::Kind::text, m_params.cancelLabel, false, this);
    m_cancel->setObjectName(QStringLiteral("connectionListCancel"));
    m_confirm = new KitButton(KitButton::Kind::filled, m_params.confirmLabel, false, this);
    m_confirm->setObjectName(QStringLiteral("connectionListConfirm"));
    connect(m_cancel, &QAbstractButton::clicked, this, &ConnectionListDialog::cancelled);
    connect(m_confirm, &QAbstractButton::clicked, this, &ConnectionListDialog::confirm);
    actions->addWidget(m_cancel);
    actions->addWidget(m_confirm);
    layout->addLayout(actions);
}

// Without a check function any text is accepted. The dialog does not close itself; whoever
// receives confirmed does that.
void ConnectionListDialog::confirm()
{
    const QString text = m_edit->toPlainText();
    const QString problem = m_params.check ? m_params.check(text) : QString();
    if (!problem.isEmpty()) {
        // The text stays as typed so that the user can mend it.
        m_problem->setText(problem);
        m_problem->show();
        // Grow so that the whole message shows below the field.
        layout()->activate();
        // The message wraps, so the height needed depends on the width. The dialog only grows here
        // and keeps its size when the message already fits.
        const int wanted = layout()->totalHeightForWidth(width());
        if (wanted > height()) resize(width(), wanted);
        m_edit->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_problem->hide();
    Q_EMIT confirmed(text);
}

void ConnectionListDialog::_fitHeight()
{
    const QTextDocument* document = m_edit->document();
    // An empty document still has one block. The inner max keeps the upper bound from falling
    // below 1, which std::clamp requires: maxLines = 0 gives one row, and nine lines with maxLines
    // = 6 give six rows and scrolling.
    const int lines = std::clamp(document->blockCount(), 1, std::max(1, m_params.maxLines));
    // For example, three lines with a spacing of 17, a margin of 4 and a frame of 1 give 51 + 8 +
    // 2 + 4 = 65 pixels.
    const int height = lines * m_edit->fontMetrics().lineSpacing() + 2 * static_cast<int>(document->documentMargin()) +
                       2 * m_edit->frameWidth() + 4;
    // Setting the height can resize the dialog, which comes back here through resizeEvent(); the
    // comparison ends that loop.
    if (m_edit->height() != height) m_edit->setFixedHeight(height);
}

void ConnectionListDialog::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (!m_params.focusAtStart) return;
    // Waits for the event loop so that focus is set after the show has been handled. With this as
    // context the call is dropped if the dialog is deleted first.
    QTimer::singleShot(0, this, [this] {
        if (m_edit->isVisible()) m_edit->setFocus(Qt::OtherFocusReason);
    });
}

void ConnectionListDialog::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    _fitHeight();
}

void ConnectionListDialog::paintEvent(QPaintEvent*)
{
    OrvaneAlertDialog::paintCard(this);
}

// The builder holds its own copy of params. An invalid QVariant stands for cancelling and becomes
// nullopt; a key missing from the map reads as false or an empty text, so a reset arrives with no
// text.
QCoro::Task<std::optional<ConnectionListDialog::Result>> ConnectionListDialog::ask(QWidget* context, Params params)
{
    const OrvaneDialogOverlay::BodyBuilder builder = [params](const OrvaneDialogOverlay::OnPop& onPop) -> QWidget* {
        auto* dialog = new ConnectionListDialog(params);
        connect(dialog, &ConnectionListDialog::confirmed, dialog, [onPop](const QString& text) {
            onPop(QVariantMap{{QStringLiteral("text"), text}});
        });
        connect(dialog, &ConnectionListDialog::resetChosen, dialog, [onPop] {
            onPop(QVariantMap{{QStringLiteral("reset"), true}});
        });
        connect(dialog, &ConnectionListDialog::cancelled, dialog, [onPop] { onPop(QVariant()); });
        return dialog;
    };
    const QVariant value = co_await OrvaneDialogOverlay::show(context, builder, true);
    if (!value.isValid()) co_return std::nullopt;
    const QVariantMap map = value.toMap();
    Result result;
    result.reset = map.value(QStringLiteral("reset")).toBool();
    result.text = map.value(QStringLiteral("text")).toString();
    co_return result;
}
