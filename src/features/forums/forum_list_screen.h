#pragma once

#include <QWidget>

// The entry of the forum section: the forums the user joined and the others to
// explore, the forum search, the forum notifications and the request for a new
// forum. The full style fills the section; the compact style sits in the
// section's sidebar beside an empty content pane and adds a quick strip.
class ForumScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ForumScreen(bool compact = false, QWidget* parent = nullptr);
    ~ForumScreen() override;

    bool isCompact() const { return m_compact; }

private:
    bool m_compact;
};
