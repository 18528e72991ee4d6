#pragma once

#include "ui/kit_glyphs.h"

#include <QString>
#include <QWidget>

#include <optional>

// A round avatar on the primary container colour: the picture at url once it
// is loaded, else the symbol in the middle.
class RoundPictureAvatar : public QWidget
{
public:
    RoundPictureAvatar(KitGlyph glyph, int size, int glyphSize, const std::optional<QString>& url,
                       QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitGlyph m_glyph;
    int m_glyphSize;
};
