#pragma once

#include "api/ov_server_config.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class AdminPageScaffold;
class AppLocalizations;
class KitButton;
class QToolButton;

// The administrators' page of the four images the server hands out by default
// (logo, forum image, user and group avatars): each with its current preview
// and an upload of a PNG file. Anybody without administrator access sees a
// notice and sends nothing.
class DefaultAssetsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = 640;

    // The kinds the server knows the images by, in display order.
    static const QStringList& kinds();

    explicit DefaultAssetsScreen(QWidget* parent = nullptr);
    ~DefaultAssetsScreen() override;

    bool isLoading() const { return m_loading; }
    const std::optional<OvServerConfig>& serverConfig() const { return m_config; }
    std::optional<QString> uploadingKind() const { return m_uploadingKind; }
    // The cache-busting value every preview address carries.
    QString version() const { return m_version; }
    AdminPageScaffold* scaffold() const { return m_scaffold; }
    QToolButton* refreshButton() const { return m_refresh; }
    // The upload button of a kind's card; null when the cards are not shown.
    KitButton* uploadButton(const QString& kind) const;
    // The address the kind's preview is loaded from; none when it shows "Preview unavailable".
    std::optional<QUrl> previewUrl(const QString& kind) const;

    // askAgain: the server is asked even when its document was read before
    // (the refresh button, a retry).
    QCoro::Task<void> loadServerInfo(bool showErrors, bool askAgain = false);
    QCoro::Task<void> uploadAsset(QString kind);

    // The preview address of an asset: the server's address for the kind (put
    // behind baseUrl when it does not start with "http") with "v" set to
    // version. None without an address, and for any address that is not on the
    // server's own host: previews are fetched from the server only.
    static std::optional<QUrl> resolveAssetUrl(const QMap<QString, QString>& assetUrls, const QString& kind,
                                               const std::optional<QString>& baseUrl, const QString& version);
    // Why the bytes cannot be sent as a default image (not a PNG, or more than
    // the server's maxAvatarSize bytes); none when they can.
    static std::optional<QString> rejectionOf(const AppLocalizations& l10n, const QByteArray& bytes,
                                              std::optional<qint64> maxAvatarSize);
    static QString labelOf(const AppLocalizations& l10n, const QString& kind);

Q_SIGNALS:
    // After each load has been drawn (or dropped for a newer one).
    void loadFinished();
    void uploadEnded();

private:
    void onAuthChanged();
    void rebuild();
    QWidget* buildList();
    QWidget* buildCard(const QString& kind, QWidget* parent);
    bool canManageAssets() const;

    AdminPageScaffold* m_scaffold = nullptr;
    QToolButton* m_refresh = nullptr;
    std::optional<OvServerConfig> m_config;
    std::optional<QString> m_baseUrl;
    QString m_version;
    bool m_loading = true;
    bool m_loadedWithoutAccess = false;
    std::optional<QString> m_uploadingKind;
    quint64 m_loadSeq = 0;
    QHash<QString, QPointer<KitButton>> m_uploadButtons;
};
