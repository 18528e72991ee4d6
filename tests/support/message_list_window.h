#pragma once

// A conversation's message list alone in a shown window, for tests of the
// list's rows; painter() is for tests that installed the bubble painter.

#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace ovtest {

struct MessageListWindow {
    QWidget window;
    MessageListView* view = nullptr;

    explicit MessageListWindow(QSize size)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new MessageListView(&window);
        layout->addWidget(view);
        window.resize(size);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) qFatal("the window did not show");
    }
    BubbleRowPainter& painter() const { return dynamic_cast<BubbleRowPainter&>(view->rowPainter()); }
    MessageListModel* model() const { return view->listModel(); }
    QRect rowRect(int row) const { return view->visualRect(model()->index(row)); }
};

} // namespace ovtest
