#include "shell/route_placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

RoutePlaceholderPage::RoutePlaceholderPage(const QString& text, QWidget* parent) : QWidget(parent)
{
    setProperty("ovRole", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(text, this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    m_label->setPalette(palette);
    layout->addWidget(m_label);
}

QString RoutePlaceholderPage::text() const
{
    return m_label->text();
}
