#pragma once

#include <QStackedWidget>

// The body of a page that loads what it shows: one view at a time — a
// placeholder while loading, the failure with its retry, the empty placeholder,
// or the content. A page without an empty view shows its content when empty.
// A page that only some users may see adds a "no access" view.
class LoadStateBody : public QStackedWidget
{
    Q_OBJECT
public:
    enum class State { loading, error, empty, content, noAccess };
    struct Views {
        QWidget* loading = nullptr;
        QWidget* error = nullptr;
        QWidget* empty = nullptr; // optional
        QWidget* content = nullptr;
        QWidget* noAccess = nullptr; // optional
    };

    // The views are taken over.
    explicit LoadStateBody(Views views, QWidget* parent = nullptr);

    // A load in progress wins over an earlier failure, a failure over emptiness.
    static State stateFor(bool loading, bool failed, bool empty);

    void setState(State state);
    State state() const { return m_state; }
    QWidget* view(State state) const;

private:
    Views m_views;
    State m_state = State::loading;
};
