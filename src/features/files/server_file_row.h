#pragma once

#include "base/ov_json.h"

#include <QWidget>

class ElidedLabel;
class QAction;
class QMenu;
class QToolButton;
enum class KitRole;

// A small icon button of the files pages, its tip also its accessible name.
QToolButton* serverFileIconButton(const char* symbol, KitRole role, const QString& tip, const QString& name,
                                  QWidget* parent);

// One of the user's server files in a list: the kind badge or thumbnail, the
// name on one line and a line of size, reference count and upload time. The
// storage page's rows add a preview button and a menu with "Release
// Reference" and "Delete File"; the picker's rows are plain and leave the tap to
// their list.
class ServerFileRow : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { manage, pick };

    ServerFileRow(const OvJson& record, Mode mode, QWidget* parent = nullptr);

    const OvJson& record() const { return m_record; }
    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* leading() const { return m_leading; }
    QToolButton* previewButton() const { return m_preview; }
    QToolButton* menuButton() const { return m_more; }
    QMenu* menu() const { return m_menu; }
    // The menu entries, carrying the values "dereference" and "delete".
    QAction* releaseAction() const { return m_release; }
    QAction* deleteAction() const { return m_delete; }

Q_SIGNALS:
    void previewRequested();
    void releaseRequested();
    void deleteRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    OvJson m_record;
    Mode m_mode;
    QWidget* m_leading = nullptr;
    ElidedLabel* m_title = nullptr;
    ElidedLabel* m_subtitle = nullptr;
    QToolButton* m_preview = nullptr;
    QToolButton* m_more = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_release = nullptr;
    QAction* m_delete = nullptr;
};
