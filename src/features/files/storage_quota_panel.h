#pragma once

#include "base/ov_json.h"

#include <QString>
#include <QWidget>

#include <optional>

class AppLocalizations;
class QLabel;

// The bar under the quota text: a rounded track filled to a share.
class StorageQuotaBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 8;

    explicit StorageQuotaBar(QWidget* parent = nullptr);

    void setFill(double fraction, bool warning);
    double fraction() const { return m_fraction; }
    bool isWarning() const { return m_warning; }
    QSize sizeHint() const override { return {120, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
    bool m_warning = false;
};

// How much of the user's server storage is used: "Used: 1.2 MB / 1.0 GB" and
// the share at the right end, with a bar when there is a quota above 0 (in the
// error colour above 90 %).
class StorageQuotaPanel : public QWidget
{
    Q_OBJECT
public:
    // The figures as shown; a quota below 0 stands for no limit.
    struct Figures {
        qint64 used = 0;
        qint64 quota = -1;

        // "used" (0 when absent) and "quota" (-1 when absent) of the server's
        // storage information; no information at all is 0 of no limit.
        static Figures of(const std::optional<OvJson>& info);
    };
    struct Shown {
        QString usage; // "Used: <used> / <quota or Unlimited>"
        QString share; // "--" without a limit, else the share with one decimal and "%"
        bool bar = false;
        double fraction = 0; // the bar's fill, 0..1
        bool warning = false;
    };

    explicit StorageQuotaPanel(QWidget* parent = nullptr);

    static Shown describe(const Figures& figures, const AppLocalizations& l10n);

    void setFigures(const Figures& figures);

    QLabel* usageLabel() const { return m_usage; }
    QLabel* shareLabel() const { return m_share; }
    StorageQuotaBar* bar() const { return m_bar; }

private:
    QLabel* m_usage = nullptr;
    QLabel* m_share = nullptr;
    StorageQuotaBar* m_bar = nullptr;
};
