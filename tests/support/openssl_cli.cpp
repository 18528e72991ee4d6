/*
 * Runs the openssl tool as a child process, handing it input and collecting both output streams,
 * and chains two such runs to make a fresh RSA public key.
 */
#include "openssl_cli.h"

#include <QProcess>

OpensslResult openssl(const QStringList& args, const QByteArray& input)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), args);
    OpensslResult result;
    if (!process.waitForStarted()) {
        result.err = "openssl could not be started";
        return result;
    }
    process.write(input);
    // Takes effect once the queued input is written; a command reading standard input needs this
    // end-of-file to finish.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // The exit code means nothing after a crash, so both are checked.
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

QString opensslRsaPublicKeyPem()
{
    const OpensslResult key = openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                                       QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:1024")});
    if (!key.ok) return {};
    // Without -in, pkey reads the private key from standard input, so no key file is needed.
    const OpensslResult pub = openssl({QStringLiteral("pkey"), QStringLiteral("-pubout")}, key.out);
    return pub.ok ? QString::fromLatin1(pub.out) : QString();
}
