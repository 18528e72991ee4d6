#pragma once

#include "features/messages/markdown/tex_formula.h"
#include "features/messages/message_theme.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTextFormat>
#include <QTextObjectInterface>

class QTextDocument;

// Draws the views that sit inside a line of rich text: mention chips,
// spoilers, inline formulas and task-list boxes.
class MarkdownInlineObjects : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    enum Type { Chip = QTextFormat::UserObject + 1, Spoiler, Tex, Checkbox };
    enum Property { Payload = QTextFormat::UserProperty + 1, OwnMention, Checked, FormulaIndex, AvatarUrl };

    MarkdownInlineObjects(const MessageTheme& theme, bool spoilersRevealed, QString hiddenLabel, QObject* parent);

    // Registers this handler for every object type on the document.
    void install(QTextDocument* document);
    int addFormula(const TexFormula& formula);
    const QList<TexFormula>& formulas() const { return m_formulas; }

    static QFont chipFont(bool own);
    // The mention avatar loaded for the address, null until it has arrived.
    QImage avatar(const QString& url) const { return m_avatars.value(url); }

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

private:
    void drawChip(QPainter& p, const QRectF& rect, const QTextFormat& format);
    void drawSpoiler(QPainter& p, const QRectF& rect, const QTextFormat& format);
    void drawCheckbox(QPainter& p, const QRectF& rect, const QTextFormat& format);
    // Starts loading a mention avatar at the drawn size, once per address.
    void requestAvatar(const QString& url, double devicePixelRatio);

    MessageTheme m_theme;
    bool m_revealed;
    QString m_hiddenLabel;
    QList<TexFormula> m_formulas;
    QHash<QString, QImage> m_avatars;
    QSet<QString> m_avatarRequests;
};

// Draws an eye, crossed out when closed, in a square.
void paintEyeIcon(QPainter& painter, const QRectF& square, const QColor& color, bool crossed);
// Draws a task-list box of 15 px: filled with a tick when checked, outlined otherwise.
void paintTaskCheckbox(QPainter& painter, const QRectF& box, bool checked, const MessageTheme& theme);
