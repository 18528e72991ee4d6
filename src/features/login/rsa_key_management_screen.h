#pragma once

#include <QMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class KitButton;
class QLabel;
class QVBoxLayout;

// The server-key manager: the current server's authority and pinned key, the
// live key to view or pin, and every pinned key to view, copy or delete.
// Reloads on every change of the pinned keys.
class RsaKeyManagementScreen : public QWidget
{
    Q_OBJECT
public:
    explicit RsaKeyManagementScreen(QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isFetching() const { return m_fetching; }
    const QMap<QString, QString>& savedKeys() const { return m_savedKeys; }
    std::optional<QString> currentAuthority() const { return m_currentAuthority; }
    KitButton* viewCurrentButton() const { return m_viewCurrent; }
    KitButton* saveCurrentButton() const { return m_saveCurrent; }
    // The authorities of the listed rows, in shown order.
    QStringList listedAuthorities() const { return m_listed; }
    // The fingerprint shown under "Saved key SHA", empty when none.
    QString currentSavedFingerprint() const { return m_currentSavedFingerprint; }

    QCoro::Task<void> reload();
    QCoro::Task<void> viewCurrentServerSha();
    QCoro::Task<void> saveCurrentKey();
    QCoro::Task<void> deleteKey(QString authority);
    QCoro::Task<void> copyText(QString text);
    QCoro::Task<void> showKeyDialog(QString pem, QString fingerprint, QString title);

private:
    // The server's key as it is now; none, after the failure snackbar, when the
    // server gives none, and none when the screen closed meanwhile.
    QCoro::Task<std::optional<QString>> fetchLivePem();
    void rebuild();
    QWidget* buildCurrentServerCard();
    QWidget* buildSavedKeysCard();
    void setFetching(bool fetching);

    QMap<QString, QString> m_savedKeys;
    std::optional<QString> m_currentAuthority;
    bool m_loading = true;
    bool m_fetching = false;
    int m_reloadGeneration = 0;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_content = nullptr;
    KitButton* m_viewCurrent = nullptr;
    KitButton* m_saveCurrent = nullptr;
    QStringList m_listed;
    QString m_currentSavedFingerprint;
};
