#pragma once

#include "models/chat_message.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

class AppLocalizations;

// How a conversation lays its messages out: bubbles left and right, or one
// column of full-width rows with or without an avatar column.
enum class MessageDisplayStyle { bubble, column, compact };

// "column" and "compact" name the linear styles; anything else is the bubble style.
MessageDisplayStyle messageDisplayStyleFrom(const QString& value);

// The short time of a message: "HH:mm" today, "Yesterday HH:mm", the weekday
// within the last seven days, else month and day, each with the time.
QString formatMessageTime(const QDateTime& timestamp, const AppLocalizations& l10n,
                          const QDateTime& now = QDateTime::currentDateTime());

// The sender line of the bubble style (localised fallbacks).
QString bubbleSenderName(const ChatMessage& message, const AppLocalizations& l10n,
                         const std::optional<QString>& ownProfileName);
// The sender line of the linear styles ("Me" and "User {uid}" in English).
QString linearSenderName(const ChatMessage& message, const std::optional<QString>& ownProfileName);
// The colour of another sender's name in the linear styles, stable per uid.
QColor linearSenderColor(std::optional<qint64> uid, bool dark);

// True when the text holds a sticker code such as ":cat+wave:" anywhere.
bool containsStickerCode(const QString& text);
