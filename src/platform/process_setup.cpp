/*
 * Decodes the command line as strict UTF-8, one argument at a time; the console and
 * component-runtime steps do nothing here.
 */
#include "platform/process_setup.h"

#include <QStringDecoder>

#include <cstring>

namespace ProcessSetup {

void prepareConsole() {}

void initializeComponentModel() {}

void shutdownComponentModel() {}

QString utf8Argument(const char* argument)
{
    if (!argument || !*argument) return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(argument, qsizetype(std::strlen(argument))));
    if (decoder.hasError()) return {};
    return text;
}

QStringList commandLineArgumentsUtf8(int argc, const char* const* argv)
{
    QStringList arguments;
    if (!argv) return arguments;
    // Starts at 1 to skip the program path, so argv[2] lands at index 1 even when argv[1] is
    // malformed.
    for (int i = 1; i < argc; ++i)
        arguments.append(utf8Argument(argv[i]));
    return arguments;
}

} // namespace ProcessSetup
