#pragma once

#include "models/merged_forward_preview.h"

#include <QWidget>

class QVBoxLayout;

// The body of the forwarded-history sheet: the count and every forwarded
// message with its sender's avatar and name, its text and its file name.
// Follows the profile cache so that names arrive while it is shown.
class RedirectHistorySheet : public QWidget
{
    Q_OBJECT
public:
    explicit RedirectHistorySheet(MergedForwardPreview preview, QWidget* parent = nullptr);
    // The sender line of each entry as shown now.
    QStringList senderLines() const;

private:
    void rebuild();

    MergedForwardPreview m_preview;
    QVBoxLayout* m_list = nullptr;
};

// Opens the sheet titled "Redirected history · {room}" over the context's window.
QWidget* showRedirectHistorySheet(QWidget* context, const MergedForwardPreview& preview);
