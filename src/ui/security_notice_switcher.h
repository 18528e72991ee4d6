#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "ui/notice_card.h"
class QGraphicsOpacityEffect;
class QVariantAnimation;

// Shows a NoticeCard while its notice is visible and nothing otherwise; the
// change fades over 200 ms. The object name is the notice's key, with "-hidden"
// appended while nothing shows.
class SecurityNoticeSwitcher : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFadeMs = 200;
    static constexpr int kTopGap = 8;

    struct Notice {
        QString key;
        QIcon icon;
        QString title;
        QString message;
        QString dismissLabel;
        std::function<void()> onDismiss;
    };

    explicit SecurityNoticeSwitcher(Notice notice, bool visible = false, QWidget* parent = nullptr);

    void setNoticeVisible(bool visible);
    bool isNoticeVisible() const { return m_visible; }
    QString stateKey() const { return objectName(); }
    NoticeCard* card() const { return m_card; }

private:
    Notice m_notice;
    bool m_visible = false;
    QPointer<NoticeCard> m_card;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QVariantAnimation* m_fade = nullptr;
};
