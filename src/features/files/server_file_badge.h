#pragma once

#include "features/files/server_file_record.h"

#include <QWidget>

// The square at the start of a server file's row: the file kind's symbol in
// its tint on the same tint at 12 % opacity, rounded.
class ServerFileBadge : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kEdge = 44;

    explicit ServerFileBadge(const QString& fileName, QWidget* parent = nullptr);

    const ServerFileKind& kind() const { return m_kind; }
    QSize sizeHint() const override { return {kEdge, kEdge}; }

    // The badge, or for an image with a server thumbnail and a hash the
    // thumbnail, which shows the badge until it is ready.
    static QWidget* leadingFor(const OvJson& record, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ServerFileKind m_kind;
};
