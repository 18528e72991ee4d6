#pragma once

#include "features/debug/debug_console_frame.h"
#include "ui/plain_overlay_page.h"

#include <QList>
#include <QString>
#include <QWidget>

class MarkdownRenderer;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

// Markdown typed on one side, rendered by the program's renderer on the other as the user types.
// A page without a route, pushed over the current one and closed by its back control.
class MarkdownTestScreen : public PlainOverlayPage
{
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = DebugConsoleFrame::kMaxContentWidth;
    // From this available width on the two cards stand side by side.
    static constexpr int kSideBySideWidth = DebugConsoleFrame::kSideBySideWidth;

    // Pushes the page over the page that holds host; null when host has no page frame.
    static MarkdownTestScreen* open(QWidget* host);

    // The text the editor starts with (the same in every locale).
    static QString sampleText();

    // The text the preview shows; it follows every change of the editor.
    QString source() const { return m_source; }
    bool isSideBySide() const { return m_frame->isSideBySide(); }

    QPlainTextEdit* editor() const { return m_editor; }
    // The preview's renderer, null while the source is blank.
    MarkdownRenderer* renderer() const { return m_renderer; }
    QLabel* emptyPreviewLabel() const { return m_empty; }
    QToolButton* backButton() const { return m_frame->backButton(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    MarkdownTestScreen();

    QWidget* buildEditorCard();
    QWidget* buildPreviewCard();
    void updatePreview();
    void applyColours();

    QString m_source;
    DebugConsoleFrame* m_frame = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QFrame* m_previewBox = nullptr;
    QVBoxLayout* m_previewLayout = nullptr;
    MarkdownRenderer* m_renderer = nullptr;
    QLabel* m_empty = nullptr;
};
