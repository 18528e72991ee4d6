#pragma once

#include <QAbstractButton>

// The on/off control of a settings row: a pill track with a round thumb.
class KitSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit KitSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
