#pragma once

#include "features/messages/message_theme.h"
#include "models/chat_message.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;

// What the message bubble and its painters share: the file card's measures,
// the fonts and colours of a row, and the small drawings (elided lines, rings).
namespace BubbleDrawing {

// The file card's own height, and the band under it where an upload's progress is drawn.
inline constexpr int kFileCardHeight = 64;
inline constexpr int kFileCardUploadBand = 30;

// A forwarded text whose card above shows that very text: the card alone shows it.
bool bubbleForwardRepeatsText(const ChatMessage& m);
// An own file message the server does not have yet: there is nothing to download.
bool bubbleUploadPending(const ChatMessage& m);
// The message font at a pixel size.
QFont pixelFont(int px, QFont::Weight weight = QFont::Normal, bool italic = false);
bool isRemote(const QString& path);
// Between the surface and its highest container.
QColor surfaceContainer(const MessageTheme& theme);
QColor primaryFixedDim(const MessageTheme& theme);
// One elided line in a box of fixed height.
void drawElided(QPainter& p, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
// A ring filled to value (0 .. 1), or a three-quarter arc without one.
void drawRing(QPainter& p, const QRectF& rect, const QColor& color, std::optional<double> value, double stroke);
// The indicator of a running download inside its 36-px button: a spinning
// 18-px ring while the progress is unknown, else a 26-px ring filled to it
// with the whole percentage in the middle.
void drawDownloadIndicator(QPainter& p, const QRectF& button, const MessageTheme& t, std::optional<double> progress);
// The largest box of the aspect within the bounds (4:3 without a valid aspect).
QSize fitBox(double aspect, int maxWidth, int maxHeight);

} // namespace BubbleDrawing
