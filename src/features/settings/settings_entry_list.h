#pragma once

#include <QScrollArea>

#include <functional>

class QVBoxLayout;

// The scrolling list of one settings category. Its rows are built only as
// they come into view (and a little ahead of it): a category with many
// entries costs at opening only the rows the user can see.
class SettingsEntryList : public QScrollArea
{
    Q_OBJECT
public:
    using RowBuilder = std::function<QWidget*(int index, QWidget* parent)>;

    // Rows 0 .. rowCount - 1, each made by build when it is first needed.
    SettingsEntryList(int rowCount, RowBuilder build, QWidget* parent = nullptr);

    int rowCount() const { return m_rowCount; }
    int builtRows() const { return m_built; }
    // Builds every row still missing, as scrolling to the end would.
    void buildAll();

    // Tests of the editors find every row at once (rows are then built with the list).
    static void setBuildAllForTests(bool all);

    // How far below the visible part rows are built ahead.
    static constexpr int kBuildAhead = 250;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Builds rows until the built ones reach past the visible part.
    void fill();
    void buildNext();

    int m_rowCount;
    RowBuilder m_build;
    int m_built = 0;
    QWidget* m_list;
    QVBoxLayout* m_column;
};
