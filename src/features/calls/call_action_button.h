#pragma once

#include <QAbstractButton>
#include <QColor>

#include "ui/symbol_icons.h"

// A round action of the call screen: the icon in the accent colour on a disc of
// the accent at 35 % opacity, the label in small light text below it (also its
// tooltip and accessible name). Dimmed while toggled when it can be toggled.
class CallActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kDiameter = 60;

    CallActionButton(Symbols::Symbol symbol, const QString& label, const QColor& accent, QWidget* parent = nullptr);

    void setSymbol(Symbols::Symbol symbol);
    void setLabel(const QString& label);
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbols::Symbol m_symbol;
    QString m_label;
    QColor m_accent;
};
