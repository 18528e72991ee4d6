#pragma once

#include <QString>
#include <QStringList>

// The text form of the trusted host patterns: one per line (a comma also
// separates them). A pattern that would trust every host ("*") or a whole
// top-level domain ("*.com") is refused. Pure functions.
class TrustedDomainLines
{
public:
    struct Parsed {
        QStringList patterns; // accepted, in order
        QStringList refused;  // as typed (trimmed), in order
    };

    // Whether the pattern covers every host or a bare top-level domain.
    static bool isTooBroad(const QString& pattern);
    static Parsed parse(const QString& text);
    // The first three patterns joined by ", ", then "  (+n)" for the rest.
    static QString summary(const QStringList& patterns);
};
