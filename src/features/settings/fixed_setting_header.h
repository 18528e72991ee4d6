#pragma once

#include <QString>

class QHBoxLayout;
class QWidget;

// The icon, title and subtitle at the start of a settings row whose texts are
// the editor's own rather than the catalogue's; drawn like SettingCard's header.
void addFixedSettingHeader(QHBoxLayout* row, QWidget* parent, const QString& symbol, const QString& title,
                           const QString& subtitle);
