#pragma once

#include "ui/security_notice_switcher.h"

// The notice that credentials cannot be stored encrypted: visible while the
// secure store reports an insecure web context and the notice was not dismissed.
// The desktop store never reports that, so here it stays hidden.
class InsecureStorageBanner : public SecurityNoticeSwitcher
{
    Q_OBJECT
public:
    explicit InsecureStorageBanner(QWidget* parent = nullptr);

    static bool shouldShow();

private:
    void refresh();
};
