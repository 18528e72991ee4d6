/*
 * Centres by weight: content has stretch 100 against 1 per side, so the sides grow mainly once it
 * reaches its maximum width.
 */
#include "ui/centred_row.h"

#include <QHBoxLayout>
#include <QWidget>

QWidget* centredInRow(QWidget* content, QWidget* parent)
{
    auto* host = new QWidget(parent);
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(content, 100);
    row->addStretch(1);
    return host;
}
