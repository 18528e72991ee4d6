/*
 * Turns symbol names held as QString into icons, coloured either by a fixed colour or by a palette
 * role.
 */
#include "features/tickets/ticket_symbols.h"

#include "ui/symbol_icons.h"

QIcon ticketSymbolIcon(const QString& name, const QColor& color)
{
    const QByteArray latin = name.toLatin1();
    // The symbol takes a plain char pointer into latin, so latin must stay alive during the call.
    return Symbols::icon(Symbols::Symbol{latin.constData()}, color);
}

QIcon ticketSymbolIcon(const QString& name, KitRole role)
{
    const QByteArray latin = name.toLatin1();
    return Symbols::icon(Symbols::Symbol{latin.constData()}, role);
}

// Kept by hand in alphabetical order: a new literal name used by a screen must be added here too.
QStringList ticketScreenSymbolNames()
{
    return {QStringLiteral("add_comment"), QStringLiteral("attach_file"),   QStringLiteral("badge"),
            QStringLiteral("chat_bubble"), QStringLiteral("chevron_right"), QStringLiteral("close"),
            QStringLiteral("flag"),        QStringLiteral("inbox"),         QStringLiteral("link"),
            QStringLiteral("person"),      QStringLiteral("refresh"),       QStringLiteral("schedule"),
            QStringLiteral("send"),        QStringLiteral("support_agent"), QStringLiteral("tune")};
}
