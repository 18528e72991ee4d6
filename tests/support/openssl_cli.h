#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The openssl command-line tool, for fixtures our own crypto code is checked
// against (so client and test server cannot share one mistake).
struct OpensslResult {
    bool ok = false;
    QByteArray out;
    QByteArray err;
};

OpensslResult openssl(const QStringList& args, const QByteArray& input = {});

// A fresh RSA public key in PEM made by the tool (1024 bits, for speed); empty
// when the tool failed.
QString opensslRsaPublicKeyPem();
