#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

// The server-made thumbnail of a stored file, a square of the given edge,
// for file lists. The caller's fallback (its ordinary type icon) stands in
// until the thumbnail is there, while it loads and when it fails.
class FileThumbnail : public QWidget
{
    Q_OBJECT
public:
    FileThumbnail(QString hash, QWidget* fallback, double size = 44, QWidget* parent = nullptr);

    QString hash() const { return m_hash; }
    // The thumbnail address once resolved; resolved once for the first hash.
    std::optional<QString> thumbnailUrl() const { return m_thumbnailUrl; }
    QWidget* fallback() const { return m_fallback; }
    // Whether the thumbnail is drawn (else the fallback is shown).
    bool showsThumbnail() const { return !m_picture.isNull(); }
    QSize sizeHint() const override { return {m_edge, m_edge}; }

Q_SIGNALS:
    void thumbnailShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void resolveUrl();
    void load();
    void showDecoded(const QImage& image);

    QString m_hash;
    QPointer<QWidget> m_fallback;
    int m_edge;
    std::optional<QString> m_thumbnailUrl;
    bool m_loading = false;
    bool m_failed = false;
    QImage m_picture;
    double m_opacity = 0;
};
