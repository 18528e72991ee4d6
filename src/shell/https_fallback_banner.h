#pragma once

#include "ui/security_notice_switcher.h"

// The notice that the connection fell back from HTTPS to plain HTTP: visible
// while the fallback is active and the notice was not dismissed for good.
class HttpsFallbackBanner : public SecurityNoticeSwitcher
{
    Q_OBJECT
public:
    explicit HttpsFallbackBanner(QWidget* parent = nullptr);

    static bool shouldShow();

private:
    void refresh();
};
