#pragma once

#include <QString>
#include <QWidget>

class QVariantAnimation;

// The thin band at the top of the conversation while the room's history is
// being synchronised, with the progress text. It opens and closes over 280 ms
// (height and opacity); closed it takes no room at all.
class SyncIndicator : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 280;

    explicit SyncIndicator(QWidget* parent = nullptr);

    // Only a change of syncing moves the band; a new hint just redraws.
    void setState(bool isSyncing, const QString& hint);
    bool isSyncing() const { return m_syncing; }
    // The text drawn (empty while closing or without a hint).
    QString shownText() const;
    // 0 closed .. 1 open.
    double openness() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int contentHeight() const;
    void applyHeight();

    bool m_syncing = false;
    QString m_hint;
    int m_lastContent = 0;
    QVariantAnimation* m_animation = nullptr;
};
