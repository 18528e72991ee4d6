#pragma once

#include "ui/transfer_glyphs.h"

#include <QWidget>

// A small widget showing one glyph in one colour (status symbols, chevrons).
class GlyphIcon : public QWidget
{
    Q_OBJECT
public:
    explicit GlyphIcon(TransferGlyph glyph, int size = 20, QWidget* parent = nullptr);

    void setGlyph(TransferGlyph glyph, const QColor& color);
    TransferGlyph glyph() const { return m_glyph; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TransferGlyph m_glyph;
    QColor m_color;
};
