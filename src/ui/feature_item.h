#pragma once

#include <QIcon>
#include <QWidget>

class KitIcon;
class QLabel;

// One row of the welcome page's feature list: a 32 px icon in the primary
// colour beside a bold title and a muted description, both wrapping.
class FeatureItem : public QWidget
{
    Q_OBJECT
public:
    FeatureItem(const QIcon& icon, const QString& title, const QString& description, QWidget* parent = nullptr);

    KitIcon* icon() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }

private:
    KitIcon* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
};
