#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QFrame;
class QKeyEvent;
class QTimer;

// A person that can be mentioned.
struct MentionUser {
    QString uid;
    QString username;
    std::optional<QString> avatar;
};

// A multi-line text field that offers "@" mentions: while the caret stands
// after an "@" word, up to four matching people float above the field; a
// pointer click replaces the typed word with "@name ". The list never takes
// the keyboard, so Enter and every other key stay with the field's owner.
class MentionTextField : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int kMaxSuggestions = 4;
    static constexpr int kHideDelayMs = 150;

    explicit MentionTextField(QWidget* parent = nullptr);
    ~MentionTextField() override;

    void setCandidates(const QList<MentionUser>& candidates);
    const QList<MentionUser>& candidates() const { return m_candidates; }
    const QList<MentionUser>& suggestions() const { return m_suggestions; }
    QFrame* suggestionList() const { return m_list; }
    bool suggestionsShown() const;
    void selectUser(const MentionUser& user);

    // Runs first for every key press; true consumes the key.
    void setKeyHandler(std::function<bool(QKeyEvent*)> handler) { m_keyHandler = std::move(handler); }
    // Replaces the field's own paste (keyboard and context menu); true when handled.
    void setPasteHandler(std::function<bool()> handler) { m_pasteHandler = std::move(handler); }
    // An input method is composing text that is not in the document yet.
    bool isComposing() const { return m_composing; }

    // The index of the "@" that starts the word before the caret, or -1.
    static int findMentionTrigger(const QString& textBeforeCaret);
    // The first four candidates whose name contains the query, ignoring case.
    static QList<MentionUser> filterUsers(const QList<MentionUser>& candidates, const QString& query);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onTextChanged();
    void showSuggestions();
    void hideSuggestions();
    void rebuildList();
    void placeList();

    QList<MentionUser> m_candidates;
    QList<MentionUser> m_suggestions;
    QPointer<QFrame> m_list;
    QTimer* m_hideTimer = nullptr;
    std::function<bool(QKeyEvent*)> m_keyHandler;
    std::function<bool()> m_pasteHandler;
    bool m_composing = false;
    bool m_inPaste = false;
};
