/*
 * Keeps a mutex-guarded set of the seam names already reported, so a later call for the same seam
 * logs nothing, whichever call it names.
 */
#include "base/seam_default.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

Q_LOGGING_CATEGORY(lcSeamDefault, "SeamDefault")

void reportSeamDefault(const char* seam, const char* call)
{
    Q_ASSERT_X(false, seam, call);
    static QMutex mutex;
    static QSet<QByteArray> reported;
    const QMutexLocker lock(&mutex);
    const QByteArray key(seam);
    if (reported.contains(key)) return;
    reported.insert(key);
    qCWarning(lcSeamDefault) << "No" << seam << "installed:" << call << "does nothing";
}
