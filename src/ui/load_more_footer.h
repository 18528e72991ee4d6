#pragma once

#include <QWidget>

class InlineLoadingIndicator;
class QLabel;

// The paging footer of a list: a spinner while loading, nothing while more may
// come, "No more" at the end.
class LoadMoreFooter : public QWidget
{
    Q_OBJECT
public:
    LoadMoreFooter(bool isLoading, bool hasMore, QWidget* parent = nullptr);

    void setState(bool isLoading, bool hasMore);
    bool showsSpinner() const;
    bool showsEndText() const;
    QLabel* endLabel() const { return m_end; }

private:
    InlineLoadingIndicator* m_spinner = nullptr;
    QLabel* m_end = nullptr;
};
