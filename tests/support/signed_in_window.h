#pragma once

// A screen or sheet test's start: alice signed in on the test server (the
// session of SessionFixture), a cleared snackbar, file dialogs that answer
// with what the test prepares, and a shown, empty window to lay the screen
// over. Header only.

#include "support/prepared_file_dialogs.h"
#include "support/session_test_fixture.h"
#include "ui/orvane_snackbar_service.h"

#include <QSize>
#include <QTest>
#include <QWidget>

#include <memory>

class SignedInWindow : public SessionFixture
{
public:
    // Goes in reverse: the window and what it holds (with a turn of the event
    // loop for their late deletions) before the dialogs and the session.
    ~SignedInWindow()
    {
        window.reset();
        QTest::qWait(0);
        FileDialogs::install(nullptr);
    }

    // Starts the test server, signs alice in and shows the window at size;
    // false when a step failed.
    bool startSignedIn(QSize size)
    {
        if (!start() || signIn().has_value()) return false;
        OrvaneSnackbarService::instance().resetForTests();
        picks = PreparedFileDialogs::install();
        window = std::make_unique<QWidget>();
        window->resize(size);
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    std::shared_ptr<PreparedFileDialogs> picks;
    std::unique_ptr<QWidget> window;
};
