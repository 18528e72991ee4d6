#pragma once

#include "features/stickers/sticker_autocomplete_overlay.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QTimer;

// Follows a text field: while the text before the caret ends in ":" and a
// sticker code being typed, the matching stickers of the collected packs float
// 4 px above the field's top-left corner, growing upwards. Choosing one puts
// its code in place of what was typed since the colon. The list is for the
// pointer only; typing goes on in the field while it is open.
class StickerInputHelper : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHideDelayMs = 150;
    static constexpr int kGap = 4;

    StickerInputHelper(QPlainTextEdit* field, std::function<void(const QString&)> onInserted,
                       QObject* parent = nullptr);
    ~StickerInputHelper() override;

    // While it answers true (another list over the field is open) no
    // suggestions are shown.
    void setOtherPopupOpen(std::function<bool()> isOpen) { m_otherPopupOpen = std::move(isOpen); }

    std::optional<QString> activeQuery() const { return m_query; }
    // The open list, or null.
    StickerAutocompleteOverlay* overlay() const { return m_overlay; }
    // The list is open and has rows.
    bool suggestionsShown() const;
    // Puts code in place of the text since the last ":" before the caret.
    void insertSticker(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onTextChanged();
    void showAutocomplete(const QString& query);
    void hideAutocomplete();
    void placeOverlay();

    QPointer<QPlainTextEdit> m_field;
    // The field as the event filter sees it. Compared, never used: events still
    // arrive while the field's QWidget part is being destroyed, when it is no
    // longer a QPlainTextEdit that m_field could hand out.
    const QObject* m_watchedField = nullptr;
    std::function<void(const QString&)> m_onInserted;
    std::function<bool()> m_otherPopupOpen;
    std::optional<QString> m_query;
    QPointer<StickerAutocompleteOverlay> m_overlay;
    QPointer<QWidget> m_window;
    QTimer* m_hideTimer = nullptr;
};
