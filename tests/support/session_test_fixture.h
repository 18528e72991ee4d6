/*
 * Prepares the process-wide session services for one test and drives them through a sign-in. The
 * constructor points those services at the fixture's clock and store, start() brings up the server
 * with its user and initialises the auth state, and signIn() logs in, in that order. restart()
 * resets only some of the services to imitate a new launch, and the destructor detaches them from
 * the fixture.
 */
#pragma once

#include "api/domain_trust_service.h"
#include "api/ov_api_client.h"
#include "models/settings_service.h"
#include "platform/memory_secure_store.h"
#include "session/auth_state.h"
#include "session/device_identity_service.h"
#include "session/external_auth_service.h"
#include "session/multi_instance_guard.h"
#include "session/secure_credentials.h"
#include "session/token_refresh_manager.h"
#include "storage/local_message_store.h"
#include "support/api_test_environment.h"
#include "support/virtual_session_clock.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>

// Spins a nested event loop until the task ends, so timers and socket events are handled, and
// other code may run, before this returns.
template <typename T>
T runTask(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// A plain function wins over the template on an equal match, so this one takes the tasks without a
// result.
inline void runTask(QCoro::Task<void>&& task)
{
    QCoro::waitFor(std::move(task));
}

// A clean session for one test: the test server with the user "alice", a
// private preferences file, an in-memory secure store (unless the test asks
// for the system keyring), a virtual clock, and every session service reset.
class SessionFixture
{
public:
    static constexpr const char* kAlicePassword = "wonderland-7";

    enum class Store { memory, keyring };

    explicit SessionFixture(Store store = Store::memory)
    {
        QStandardPaths::setTestModeEnabled(true);
        if (store == Store::memory) {
            auto memory = std::make_unique<MemorySecureStore>();
            // SecureCredentials takes ownership in the next statement; this raw pointer only lets
            // the test look inside, and it is valid until the credentials are given another store.
            m_store = memory.get();
            SecureCredentials::instance().resetForTests(std::move(memory), &clock);
        } else {
            SecureCredentials::instance().resetForTests(nullptr, &clock);
        }
        // The callback gives the same 0.5 on every call, and restart() passes an equal one, so
        // results do not vary between runs.
        TokenRefreshManager::instance().resetForTests(&clock, [] { return 0.5; });
        AuthState::instance().resetForTests(&clock);
        MultiInstanceGuard::instance().resetForTests(m_dir.filePath(QStringLiteral("instance_registry.json")));
        DomainTrustService::instance().resetForTests();
        ExternalAuthService::instance().resetForTests();
        DeviceIdentityService::instance().resetForTests();
        LocalMessageStore::instance().clearScope();
    }

    ~SessionFixture()
    {
        // The services outlive the fixture, so they are reset without its clock here, while the
        // clock member still exists.
        TokenRefreshManager::instance().resetForTests();
        AuthState::instance().resetForTests();
        SecureCredentials::instance().resetForTests(std::make_unique<MemorySecureStore>());
    }

    bool start()
    {
        if (!env.start({0, 0, false})) return false;
        env.selectServer(env.httpEntry());
        // The account has to exist before signIn(); aliceUid stays -1 if the server never started.
        aliceUid = env.server().addUser(QStringLiteral("alice"), QString::fromLatin1(kAlicePassword));
        runTask(AuthState::instance().init());
        return aliceUid > 0;
    }

    ovtest::TestServer& server() { return env.server(); }
    // Only for a fixture built with Store::memory: with the keyring m_store stays null.
    MemorySecureStore& store() { return *m_store; }
    QString registryPath() const { return m_dir.filePath(QStringLiteral("instance_registry.json")); }

    std::optional<QString> signIn(bool legacy = false)
    {
        // Written on each call, so a legacy sign-in does not carry its mode over to a later plain
        // one.
        SettingsService::instance().setValue(QStringLiteral("legacyAuthMode"), legacy);
        return runTask(AuthState::instance().login(QStringLiteral("alice"), QString::fromLatin1(kAlicePassword)));
    }

    // A new start of the program on the same machine: memory is gone, the
    // preferences file and the secure store stay.
    void restart()
    {
        // SecureCredentials is left alone here, which is what keeps the stored secrets and m_store
        // alive across the restart.
        TokenRefreshManager::instance().resetForTests(&clock, [] { return 0.5; });
        AuthState::instance().resetForTests(&clock);
        MultiInstanceGuard::instance().resetForTests(registryPath());
        OvApiClient::instance().transport().setAuthContext(true, std::nullopt);
        runTask(AuthState::instance().init());
    }

    // The inner bodies of the envelopes sent to path, in order.
    QList<OvJson> bodiesOf(const QString& path) const
    {
        QList<OvJson> out;
        for (const auto& request : const_cast<ApiTestEnvironment&>(env).server().requests()) {
            // Plain requests to the same path are passed over, so the list can be shorter than the
            // number of requests made.
            if (request.path == path && request.encrypted) out << request.inner;
        }
        return out;
    }

    QByteArray preferencesFileText() const
    {
        QFile file(SettingsService::instance().filePath());
        // A file that cannot be opened and an empty one both give an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    ApiTestEnvironment env;
    VirtualSessionClock clock;
    qint64 aliceUid = -1;

private:
    QTemporaryDir m_dir;
    MemorySecureStore* m_store = nullptr;
};

inline QStringList keysOf(const OvJson& object)
{
    QStringList keys;
    for (const auto& [key, value] : object.items())
        keys << fromStd(key);
    return keys;
}
