#include "features/messages/bubble/message_action.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/messages/message_theme.h"
#include "session/auth_state.h"
#include "ui/clipboard_text.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMessageActions, "MessageActions")

namespace {

const AppLocalizations& fallbackL10n(const AppLocalizations* l10n)
{
    return l10n ? *l10n : AppLocalizations::forKind(AppLocalizations::Kind::En);
}

} // namespace

QList<MessageAction> buildMessageActions(const MessageBubbleParams& params, const MessageActionContext& context)
{
    const AppLocalizations& l10n = fallbackL10n(context.l10n);
    const ChatMessage& message = params.message;
    const bool live = !message.isDeleted && message.mid.has_value();
    QList<MessageAction> actions;
    if (!message.isDeleted)
        actions.append({MessageActionKind::copy, BubbleGlyph::copy, l10n.bubbleActionCopy(), context.copy, {}});
    if (live) {
        actions.append({MessageActionKind::reply,
                        BubbleGlyph::reply,
                        l10n.bubbleActionReply(),
                        [cb = params.onReply, message] {
                            if (cb) cb(message);
                        },
                        {}});
        actions.append({MessageActionKind::forward,
                        BubbleGlyph::forward,
                        l10n.bubbleForward(),
                        [cb = params.onForward, message] {
                            if (cb) cb(message);
                        },
                        {}});
        if (context.withSelectMultiple && params.onEnterSelectionMode)
            actions.append({MessageActionKind::selectMultiple,
                            BubbleGlyph::selectMultiple,
                            l10n.bubbleActionSelectMultiple(),
                            params.onEnterSelectionMode,
                            {}});
    }
    if (params.canPin) {
        actions.append({MessageActionKind::pin, BubbleGlyph::pin,
                        params.isPinned ? l10n.bubbleActionUnpin() : l10n.bubbleActionPin(),
                        [cb = params.onTogglePin] {
                            if (cb) cb();
                        },
                        params.isPinned ? std::optional(context.errorColor) : std::nullopt});
        if (params.essenceEnabled)
            actions.append({MessageActionKind::essence, BubbleGlyph::essence,
                            params.isEssence ? l10n.bubbleActionRemoveEssence() : l10n.bubbleActionAddEssence(),
                            [cb = params.onToggleEssence] {
                                if (cb) cb();
                            },
                            params.isEssence ? std::optional(context.errorColor) : std::nullopt});
    }
    if (params.canRecall)
        actions.append({MessageActionKind::recall, BubbleGlyph::recall, l10n.bubbleActionRecall(),
                        [cb = params.onRecall, message] {
                            if (cb) cb(message);
                        },
                        context.errorColor});
    if (params.onDelete && !message.isDeleted)
        actions.append({MessageActionKind::remove, BubbleGlyph::trash, l10n.bubbleActionDelete(),
                        [cb = params.onDelete, message] { cb(message); }, context.errorColor});
    if (message.isDeleted && context.viewerStat == u"root")
        actions.append({MessageActionKind::viewOriginal,
                        BubbleGlyph::history,
                        l10n.bubbleActionViewOriginal(),
                        context.viewOriginal,
                        {}});
    return actions;
}

bool isReplyGroupKind(MessageActionKind kind)
{
    return kind == MessageActionKind::reply || kind == MessageActionKind::forward ||
           kind == MessageActionKind::selectMultiple;
}

bool isHoverKind(MessageActionKind kind)
{
    switch (kind) {
    case MessageActionKind::reply:
    case MessageActionKind::forward:
    case MessageActionKind::pin:
    case MessageActionKind::essence:
    case MessageActionKind::recall:
    case MessageActionKind::remove:
        return true;
    default:
        return false;
    }
}

bool isMenuKind(MessageActionKind kind)
{
    return kind != MessageActionKind::selectMultiple;
}

QList<MessageAction> filterActions(const QList<MessageAction>& actions, bool (*keep)(MessageActionKind))
{
    QList<MessageAction> kept;
    for (const MessageAction& action : actions) {
        if (keep(action.kind)) kept.append(action);
    }
    return kept;
}

void copyMessageText(QWidget* context, const ChatMessage& message)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    const QString copied = l10n.bubbleCopied();
    const QString failed = l10n.bubbleCopyFailed();
    [](QString text, QString copiedText, QString failedText) -> QCoro::Task<void> {
        const bool ok = co_await copyTextToClipboard(text);
        if (ok)
            OrvaneSnackbarService::instance().show(copiedText, SnackbarType::info);
        else
            OrvaneSnackbarService::instance().show(failedText, SnackbarType::error);
    }(message.text, copied, failed);
}

QString recalledOriginalText(const OvJson& original, const AppLocalizations& l10n)
{
    const auto textOf = [&](const char* key) -> std::optional<QString> {
        if (!original.is_object() || !original.contains(key) || original[key].is_null()) return std::nullopt;
        const OvJson& value = original[key];
        if (value.is_string()) return fromStd(value.get<std::string>());
        return fromStd(value.dump());
    };
    const QString contentType = textOf("content_type").value_or(QStringLiteral("plain"));
    const QString content = textOf("content").value_or(QString());
    if (contentType == u"file") return textOf("file_name").value_or(content) + u'\n' + content;
    if (content.isEmpty()) return l10n.bubbleNoOriginalContent();
    return content;
}

void showRecalledOriginalDialog(QWidget* context, const ChatMessage& message)
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    if (!uid || !message.mid) return;
    const QString password = AuthState::instance().password().value_or(QString());
    [](QPointer<QWidget> view, qint64 uid, QString password, qint64 mid) -> QCoro::Task<void> {
        const std::optional<OvJson> original =
            co_await OvApiClient::instance().messages().getRecalledOriginal(uid, password, mid);
        if (!view) co_return;
        const AppLocalizations& l10n = AppLocalizations::forContext(view);
        if (!original) {
            OrvaneSnackbarService::instance().show(l10n.bubbleOriginalLoadFailed(), SnackbarType::info);
            co_return;
        }
        QString sender;
        if (original->contains("sender_uid") && !(*original)["sender_uid"].is_null()) {
            const OvJson& value = (*original)["sender_uid"];
            sender = value.is_string() ? fromStd(value.get<std::string>()) : fromStd(value.dump());
        }
        auto* dialog = new QDialog(view->window());
        dialog->setObjectName(QStringLiteral("recalled-original-dialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(l10n.bubbleOriginalTitle());
        auto* column = new QVBoxLayout(dialog);
        auto* senderLabel = new QLabel(l10n.bubbleOriginalSender(sender), dialog);
        senderLabel->setTextFormat(Qt::PlainText);
        column->addWidget(senderLabel);
        auto* contentLabel = new QLabel(l10n.bubbleOriginalContent(), dialog);
        contentLabel->setTextFormat(Qt::PlainText);
        column->addWidget(contentLabel);
        auto* text = new QPlainTextEdit(dialog);
        text->setObjectName(QStringLiteral("recalled-original-text"));
        text->setReadOnly(true);
        text->setPlainText(recalledOriginalText(*original, l10n));
        column->addWidget(text, 1);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        column->addWidget(buttons);
        dialog->open();
    }(context, *uid, password, *message.mid);
}

QWidget* showMessageActionSheet(QWidget* context, const QList<MessageAction>& actions)
{
    if (actions.isEmpty() || !context) return nullptr;
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    const MessageTheme theme = MessageTheme::of(context);
    auto* sheet = new SheetScaffold(l10n.bubbleMessageActions(), 0.7, context);
    sheet->setObjectName(QStringLiteral("message-action-sheet"));
    auto* body = new QWidget(sheet);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QPointer<SheetScaffold> guard(sheet);
    for (int i = 0; i < actions.size(); ++i) {
        const MessageAction& action = actions[i];
        if (i > 0 && !(isReplyGroupKind(actions[i - 1].kind) && isReplyGroupKind(action.kind))) {
            auto* divider = new QFrame(body);
            divider->setObjectName(QStringLiteral("action-divider"));
            divider->setFixedHeight(17);
            divider->setFrameShape(QFrame::NoFrame);
            divider->setStyleSheet(QStringLiteral("background: transparent; border-top: 1px solid %1; margin-top: 8px;")
                                       .arg(theme.outlineVariant.name()));
            column->addWidget(divider);
        }
        auto* row = new QPushButton(bubbleGlyphIcon(action.icon, action.color.value_or(theme.onSurface), 20),
                                    action.label, body);
        row->setObjectName(QStringLiteral("action-row-%1").arg(static_cast<int>(action.kind)));
        row->setFlat(true);
        row->setMinimumHeight(48);
        row->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding-left: 16px; color: %1; border: none; }")
                .arg(action.color.value_or(theme.onSurface).name()));
        QObject::connect(row, &QPushButton::clicked, row, [guard, onTap = action.onTap] {
            if (guard) guard->dismiss();
            if (onTap) onTap();
        });
        column->addWidget(row);
    }
    sheet->setBody(body);
    if (!sheet->open(context)) {
        sheet->deleteLater();
        return nullptr;
    }
    return sheet;
}

QMenu* buildMessageContextMenu(QWidget* parent, const QList<MessageAction>& actions)
{
    if (actions.isEmpty()) return nullptr;
    const MessageTheme theme = MessageTheme::of(parent);
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("message-context-menu"));
    for (const MessageAction& action : actions) {
        QAction* item =
            menu->addAction(bubbleGlyphIcon(action.icon, action.color.value_or(theme.onSurface), 20), action.label);
        item->setData(static_cast<int>(action.kind));
        QObject::connect(item, &QAction::triggered, menu, [onTap = action.onTap] {
            if (onTap) onTap();
        });
    }
    return menu;
}
