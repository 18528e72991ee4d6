#include "features/support/punishment_sheet.h"

QCoro::Task<void> showPunishmentSheet(QWidget*, QString, qint64)
{
    co_return;
}
