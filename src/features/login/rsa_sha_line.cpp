/*
 * Stacks a caption over a code block holding a key fingerprint; both getters read the text back
 * from those child widgets, so no separate copy is kept.
 */
#include "features/login/rsa_sha_line.h"

#include "features/messages/markdown/code_block.h"
#include "ui/kit_style.h"

#include <QLabel>
#include <QVBoxLayout>

RsaShaLine::RsaShaLine(const QString& label, const QString& fingerprint, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_label = new QLabel(label, this);
    QFont font = m_label->font();
    // Relative to the inherited font, so a 10 point font gives a 9 point caption.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    font.setWeight(QFont::Medium);
    m_label->setFont(font);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_label->setPalette(palette);
    layout->addWidget(m_label);
    m_code = new CodeBlock(fingerprint, 11, QMargins(10, 8, 10, 8), this);
    layout->addWidget(m_code);
}

QString RsaShaLine::label() const
{
    return m_label->text();
}

QString RsaShaLine::fingerprint() const
{
    return m_code->text();
}
