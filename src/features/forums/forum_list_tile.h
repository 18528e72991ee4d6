#pragma once

#include "models/forum_records.h"
#include "ui/clickable_frame.h"

class ClampedLabel;
class QLabel;

// One forum in the forum list: its picture, its name, its description on at
// most two lines and a chevron; at most 540 wide. A click anywhere opens it.
class ForumListTile : public ClickableFrame
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 540;
    static constexpr int kPictureRadius = 20;

    explicit ForumListTile(const Forum& forum, QWidget* parent = nullptr);

    const Forum& forum() const { return m_forum; }
    QLabel* nameLabel() const { return m_name; }
    ClampedLabel* descriptionLabel() const { return m_description; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Forum m_forum;
    QLabel* m_name = nullptr;
    ClampedLabel* m_description = nullptr;
};
