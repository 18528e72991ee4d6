#pragma once

#include "models/setting_records.h"

#include <QColor>
#include <QFrame>
#include <QIcon>

class AppLocalizations;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// The frame of a settings row: a rounded card with the entry's icon, title and
// description, an optional control at the end of the header, and room below
// the header for more (options, a slider, sub-entries).
class SettingCard : public QFrame
{
    Q_OBJECT
public:
    explicit SettingCard(QWidget* parent = nullptr);

    // Fills the header; trailing (may be null) goes to its end.
    void setHeader(const SettingItem& item, const AppLocalizations& l10n, QWidget* trailing = nullptr);
    QHBoxLayout* header() const { return m_header; }
    QVBoxLayout* body() const { return m_body; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }
    // A 1-pixel divider under the header.
    void addDivider();

    // Adds the icon, the title and the description (when there is one) to layout.
    static void addHeaderContent(QBoxLayout* layout, const SettingItem& item, const AppLocalizations& l10n,
                                 QWidget* parent, QLabel** title = nullptr, QLabel** description = nullptr);
    // The icon of a symbol named at run time; in color, or following the palette's
    // on-surface-variant colour when color is invalid.
    static QIcon symbolIcon(const QString& name, const QColor& color = QColor());

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_header = nullptr;
    QVBoxLayout* m_body = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
};
