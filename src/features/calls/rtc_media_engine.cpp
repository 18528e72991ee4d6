#include "features/calls/rtc_media_engine.h"

#include "platform/module_library.h"

#include <QLoggingCategory>

#include <mutex>

Q_LOGGING_CATEGORY(lcRtcMediaEngine, "RtcMediaEngine")

namespace {

struct RtcMediaLoader {
    std::mutex mutex;
    QByteArray fileName = "liborvane_rtcmedia.so";
    QByteArray symbol = ORVANE_RTC_MEDIA_FACTORY;
    bool tried = false;
    RtcMediaEngine* engine = nullptr;
    QString error;

    void load()
    {
        tried = true;
        const auto factory = reinterpret_cast<OrvaneRtcMediaFactory>(
            ModuleLibrary::resolveEntry(fileName.constData(), symbol.constData(), &error));
        if (!factory) {
            qCWarning(lcRtcMediaEngine).noquote() << "The media engine of calls could not be loaded:" << error;
            return;
        }
        engine = factory();
        if (!engine) error = QStringLiteral("the media engine of calls did not start");
    }
};

RtcMediaLoader& rtcMediaLoader()
{
    static RtcMediaLoader loader;
    return loader;
}

} // namespace

RtcMediaEngine* RtcMediaEngine::instance(QString* error)
{
    RtcMediaLoader& loader = rtcMediaLoader();
    std::lock_guard lock(loader.mutex);
    if (!loader.tried) loader.load();
    if (!loader.engine && error) *error = loader.error;
    return loader.engine;
}

void RtcMediaEngine::setLibraryForTests(const char* fileName, const char* symbol)
{
    RtcMediaLoader& loader = rtcMediaLoader();
    std::lock_guard lock(loader.mutex);
    loader.fileName = fileName;
    loader.symbol = symbol;
    // The engine made before stays alive (it is never destroyed), only unused.
    loader.tried = false;
    loader.engine = nullptr;
    loader.error.clear();
}
