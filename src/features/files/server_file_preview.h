#pragma once

#include "base/ov_json.h"

#include <QString>

class QWidget;

// Shows one stored file of the server (its JSON record as the server sends it)
// in a sheet at 0.8 of the window's height: name, kind, size and its actions.
// sheetName becomes the sheet's object name.
void showServerFilePreview(QWidget* context, const OvJson& record, const QString& sheetName);
