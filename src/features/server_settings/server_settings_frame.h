#pragma once

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

class InlineLoadingIndicator;
class KitButton;
class QComboBox;
class QLabel;
class QVariantAnimation;

// One entry of the section navigation and of the section dropdown.
struct ServerSettingsSectionEntry {
    QIcon icon;
    QString title;
};

// The section navigation of wide panes: one row per section (icon and title),
// the chosen one highlighted.
class ServerSettingsSectionRail : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int kWidth = 240;

    ServerSettingsSectionRail(const QList<ServerSettingsSectionEntry>& entries, int current, QWidget* parent = nullptr);

    int current() const { return m_current; }
    void setCurrent(int index);
    QWidget* row(int index) const;
    int count() const { return static_cast<int>(m_rows.size()); }

Q_SIGNALS:
    void sectionChosen(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintRows();

    QList<QWidget*> m_rows;
    int m_current = 0;
};

// The section dropdown of narrow panes.
class ServerSettingsSectionDropdown : public QWidget
{
    Q_OBJECT
public:
    ServerSettingsSectionDropdown(const QList<ServerSettingsSectionEntry>& entries, int current,
                                  QWidget* parent = nullptr);

    QComboBox* comboBox() const { return m_combo; }

Q_SIGNALS:
    void sectionChosen(int index);

private:
    QComboBox* m_combo = nullptr;
};

// The bar under the editor: the unsaved-changes note while dirty, "Undo
// changes" and "Save" (a spinner in its place while saving).
class ServerSettingsSaveBar : public QWidget
{
    Q_OBJECT
public:
    struct Texts {
        QString unsaved;
        QString undo;
        QString save;
    };

    explicit ServerSettingsSaveBar(Texts texts, QWidget* parent = nullptr);

    // Undo works while dirty and not saving; Save while neither loading nor saving.
    void setState(bool dirty, bool loading, bool saving);
    KitButton* undoButton() const { return m_undo; }
    KitButton* saveButton() const { return m_save; }
    QWidget* unsavedNote() const { return m_note; }
    bool isSpinning() const;

Q_SIGNALS:
    void undoClicked();
    void saveClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_note = nullptr;
    KitButton* m_undo = nullptr;
    KitButton* m_save = nullptr;
    InlineLoadingIndicator* m_spinner = nullptr;
    QIcon m_saveIcon;
};

// Shows one child at a time. A child with another key than the shown one
// comes in fading and sliding from the right (4 % of the width) over 280 ms
// while the old one fades out; without animations the change is immediate.
// A child with the same key replaces the old one at once.
class ServerSettingsPaneSwitcher : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 280;

    explicit ServerSettingsPaneSwitcher(QWidget* parent = nullptr);

    void setChild(QWidget* child, const QString& key);
    QWidget* child() const { return m_child; }
    QString key() const { return m_key; }
    bool isAnimating() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(double progress);
    void finish();

    QPointer<QWidget> m_child;
    QPointer<QWidget> m_leaving;
    QString m_key;
    QVariantAnimation* m_animation = nullptr;
};
