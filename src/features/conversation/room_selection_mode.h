#pragma once

#include "ui/symbol_icons.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class ElidedLabel;

// The action bar at the bottom of a conversation while the user selects
// messages: how many are selected, then "Copy", "Merge forward" and "Forward
// to this chat". The buttons work only while something is selected; under
// 400 px of row width they show their icons alone (the label stays their
// tooltip). Outside selection mode the bar is hidden and takes no space.
class RoomSelectionMode : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLeftSpace = 16;
    static constexpr int kRightSpace = 12;
    static constexpr int kCompactBelow = 400;

    // One filled, fully rounded button of the bar.
    class ActionButton : public QAbstractButton
    {
    public:
        ActionButton(Symbols::Symbol symbol, const QString& label, bool primary, bool mirrorInRtl,
                     QWidget* parent = nullptr);
        void setCompact(bool compact);
        bool isCompact() const { return m_compact; }
        bool isPrimary() const { return m_primary; }
        QColor backgroundColor() const;
        QColor foregroundColor() const;
        QSize sizeHint() const override;
        // The icon-only size: a row short of room shows the icon alone rather than push the window wider.
        QSize minimumSizeHint() const override;
        // Only the icon is drawn (compact, or narrower than the label needs).
        bool showsIconOnly() const { return m_compact || width() < sizeHint().width(); }

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        Symbols::Symbol m_symbol;
        bool m_primary;
        bool m_mirror;
        bool m_compact = false;
    };

    explicit RoomSelectionMode(QWidget* parent = nullptr);

    void setSelection(bool selectionMode, int selectedCount);
    bool selectionMode() const { return m_mode; }
    int selectedCount() const { return m_count; }
    void setOnCopy(std::function<void()> onCopy) { m_onCopy = std::move(onCopy); }
    void setOnMergeForward(std::function<void()> onMerge) { m_onMerge = std::move(onMerge); }
    void setOnForwardHere(std::function<void()> onForwardHere) { m_onForwardHere = std::move(onForwardHere); }

    // "Select messages", "1 selected", "<n> selected" (in the current language).
    static QString titleFor(int selectedCount);
    // The width the row has beside its side spaces, and whether it makes the buttons compact.
    int availableWidth() const { return width() - kLeftSpace - kRightSpace; }
    static bool compactFor(int availableWidth) { return availableWidth < kCompactBelow; }

    QString title() const;
    ActionButton* copyButton() const { return m_copy; }
    ActionButton* mergeButton() const { return m_merge; }
    ActionButton* forwardHereButton() const { return m_forwardHere; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void refreshCompact();

    bool m_mode = false;
    int m_count = 0;
    ElidedLabel* m_title = nullptr;
    ActionButton* m_copy = nullptr;
    ActionButton* m_merge = nullptr;
    ActionButton* m_forwardHere = nullptr;
    std::function<void()> m_onCopy;
    std::function<void()> m_onMerge;
    std::function<void()> m_onForwardHere;
};
