#pragma once

#include "models/sticker_records.h"
#include "ui/plain_overlay_page.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class InlineLoadingIndicator;
class QLabel;
class QToolButton;
class QVBoxLayout;
class StickerPackItemRow;

// One of the user's own packs, laid over the list of packs: a header with its
// icon, name, description and code prefix, the number of stickers and the
// stickers themselves, which can be added from picture files, deleted and
// dragged into a new order; the title bar also deletes the whole pack. Every
// change goes to the server at once. Starts with the pack as the list had it.
class StickerPackEditorScreen : public PlainOverlayPage
{
    Q_OBJECT
public:
    // The picture files a sticker can be made of.
    static QStringList pictureExtensions();

    // Lays the editor over host (the list page); Back, Esc and Alt+Left close it.
    static StickerPackEditorScreen* open(const StickerPack& pack, QWidget* host);

    const StickerPack& pack() const { return m_pack; }
    bool isBusy() const { return m_busy; }
    QList<StickerPackItemRow*> rows() const;
    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    QLabel* emptyLabel() const { return m_empty; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* deletePackButton() const { return m_deletePack; }

    // The file dialog, the code dialog, the upload and the new sticker.
    QCoro::Task<> addSticker();
    QCoro::Task<> deleteSticker(QString stickerId);
    QCoro::Task<> deletePack();
    // Moves the sticker at oldIndex so that it lands before the sticker that
    // was at newIndex (the list's length: at the end), then sends the order.
    void reorder(int oldIndex, int newIndex);
    QCoro::Task<> refresh();

Q_SIGNALS:
    // The editor closed (Back or a deleted pack).
    // An add finished, whatever its outcome.
    void addFinished();
    void busyChanged(bool busy);

private:
    explicit StickerPackEditorScreen(const StickerPack& pack, QWidget* parent = nullptr);

    void setBusy(bool busy);
    void rebuild();
    void rebuildHeader();
    void rebuildRows();
    void startDrag(StickerPackItemRow* row, QPoint at);
    void moveDrag(StickerPackItemRow* row, QPoint at);
    void finishDrag(StickerPackItemRow* row, QPoint at);
    // The picture's bytes when it is a regular, non-empty file within the
    // server's size limit; shows why when it is too large.
    QCoro::Task<std::optional<QByteArray>> readPicture(QString path);

    StickerPack m_pack;
    bool m_busy = false;

    QLabel* m_title = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_add = nullptr;
    InlineLoadingIndicator* m_addSpinner = nullptr;
    QToolButton* m_deletePack = nullptr;
    QWidget* m_header = nullptr;
    QVBoxLayout* m_headerSlot = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rows = nullptr;

    struct Drag {
        StickerPackItemRow* row = nullptr;
        int index = -1;
        QPoint grabbedAt; // where in the host the card was taken
        int startY = 0;
    };
    std::optional<Drag> m_drag;
};
