/*
 * Composes the application before starting its shell; null arguments become an empty list.
 */
#include "app_module.h"

#include "features/app_composition.h"
#include "shell/app_main.h"

int orvane_app_main(QMainWindow* window, const QStringList* arguments)
{
    composeApplication();
    return AppMain::start(*window, arguments ? *arguments : QStringList());
}
