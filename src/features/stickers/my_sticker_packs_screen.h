#pragma once

#include "ui/load_state_body.h"

#include "models/sticker_records.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class EmptyState;
class ErrorState;
class KitButton;
class QToolButton;
class QVBoxLayout;
class StickerPackCard;
class StickerPackEditorScreen;

// The sticker packs the signed-in user created ("/stickers/mine"): a list of
// cards that open the pack editor, a create action in the title bar and on the
// empty page. Loads when it opens, on "Retry", on a pull, after a creation and
// when the editor closes.
class MyStickerPacksScreen : public QWidget
{
    Q_OBJECT
public:
    using State = LoadStateBody::State;

    explicit MyStickerPacksScreen(QWidget* parent = nullptr);

    State state() const;
    const QList<StickerPack>& packs() const { return m_packs; }
    QList<StickerPackCard*> cards() const;
    QToolButton* addButton() const { return m_add; }
    ErrorState* errorState() const { return m_errorState; }
    EmptyState* emptyState() const { return m_emptyState; }
    KitButton* emptyCreateButton() const { return m_emptyCreate; }
    // The open editor; null while none is open.
    StickerPackEditorScreen* editor() const { return m_editor; }

    QCoro::Task<> load();
    // The create dialog, then the request and a reload.
    QCoro::Task<> create();
    // Lays the editor of the pack over this page; the list reloads when it closes.
    StickerPackEditorScreen* openEditor(const StickerPack& pack);

Q_SIGNALS:
    void loadFinished();

private:
    void showState();
    void rebuildList();

    QList<StickerPack> m_packs;
    bool m_loading = true;
    bool m_failed = false;
    quint64 m_loadGeneration = 0;

    QToolButton* m_add = nullptr;
    LoadStateBody* m_body = nullptr;
    ErrorState* m_errorState = nullptr;
    EmptyState* m_emptyState = nullptr;
    KitButton* m_emptyCreate = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QPointer<StickerPackEditorScreen> m_editor;
};
