#include "app_module.h"

#include "shell/app_main.h"

int orvane_app_main(QMainWindow* window, const QStringList* arguments)
{
    return AppMain::start(*window, arguments ? *arguments : QStringList());
}
