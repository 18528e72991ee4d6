/*
 * Keeps the views of a page in a stack and shows the one that fits the load state. stateFor turns
 * the flags of a load into a state; setState records it and finds the widget through view().
 */
#include "ui/load_state_body.h"

LoadStateBody::LoadStateBody(Views views, QWidget* parent) : QStackedWidget(parent), m_views(views)
{
    // Pages are selected by pointer, so skipping a null view shifts nothing.
    for (QWidget* view : {m_views.loading, m_views.error, m_views.empty, m_views.content, m_views.noAccess})
        if (view) addWidget(view);
    setState(State::loading);
}

LoadStateBody::State LoadStateBody::stateFor(bool loading, bool failed, bool empty)
{
    if (loading) return State::loading;
    if (failed) return State::error;
    return empty ? State::empty : State::content;
}

QWidget* LoadStateBody::view(State state) const
{
    switch (state) {
    case State::loading:
        return m_views.loading;
    case State::error:
        return m_views.error;
    case State::empty:
        return m_views.empty ? m_views.empty : m_views.content;
    case State::content:
        return m_views.content;
    case State::noAccess:
        // Without a view of its own, a refusal reads as a failure.
        return m_views.noAccess ? m_views.noAccess : m_views.error;
    }
    return m_views.content;
}

void LoadStateBody::setState(State state)
{
    m_state = state;
    // With no view for the state, the stack stays on its current page while state() reports the
    // new one.
    if (QWidget* shown = view(state)) setCurrentWidget(shown);
}
