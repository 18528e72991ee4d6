#pragma once

#include "models/settings_service.h"
#include "platform/biometric_authenticator.h"

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <exception>

// A private preferences file for one test.
struct ShellPreferences {
    QTemporaryDir dir;
    ShellPreferences()
    {
        SettingsService::instance().resetForTests(path());
        SettingsService::instance().init();
    }
    QString path() const { return dir.filePath(QStringLiteral("preferences.json")); }
    // Reads the file again, as the next start of the program would.
    void reload() const
    {
        SettingsService::instance().resetForTests(path());
        SettingsService::instance().init();
    }
};

// A biometric check whose answers the test sets.
class ScriptedBiometrics final : public BiometricAuthenticator
{
public:
    bool supported = true;
    bool canCheck = true;
    bool passes = true;
    bool throws = false;
    int prompts = 0;
    int questions = 0;
    QString lastReason;

    QCoro::Task<bool> isDeviceSupported() override
    {
        ++questions;
        co_return supported;
    }
    QCoro::Task<bool> canCheckBiometrics() override
    {
        ++questions;
        co_return canCheck;
    }
    QCoro::Task<bool> authenticate(QString reason) override
    {
        ++prompts;
        lastReason = reason;
        if (throws) throw std::runtime_error("platform failure");
        co_return passes;
    }
};
