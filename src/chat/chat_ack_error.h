#pragma once

#include <QMetaType>
#include <QString>

// A send the server refused: the client message id and the server's error text.
struct ChatAckError {
    QString clientMid;
    QString error;
};

Q_DECLARE_METATYPE(ChatAckError)
