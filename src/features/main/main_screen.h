#pragma once

#include "ui/kit_glyphs.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class SessionHolder;
class AppRouter;
class MainSectionNav;
class QShortcut;

// A section of the main screen: its path, the router's branch, its label and icon.
struct MainDestination {
    QString path;
    int branch = 0;
    QString label;
    KitGlyph icon = KitGlyph::chatBubble;
};

// The frame a signed-in user works in: the navigation between the sections
// (a rail at the left on wide windows, a bar at the bottom on narrow ones,
// left out on conversation and forum pages), a count badge per section, the
// banned notice, and the selected section's content. The content widget is
// never re-parented, so every section keeps its stack when the layout changes.
// Ctrl+K (or Meta+K) opens the command palette while it is enabled.
class MainScreen : public QWidget
{
    Q_OBJECT
public:
    using SelectBranch = std::function<void(int branch)>;

    // sectionContent: the router's branch stacks; selectBranch: the router's branch selection.
    MainScreen(SessionHolder& sessions, QWidget* sectionContent, AppRouter* router, SelectBranch selectBranch = {},
               QWidget* parent = nullptr);

    // The destinations for the flags and the profile of the moment, in order.
    static QList<MainDestination> buildDestinations();
    static bool matchesLocation(const QString& path, const QString& location);
    // The first destination matching the location; 0 when none does.
    static int currentIndex(const QList<MainDestination>& destinations, const QString& location);
    qint64 badgeCountFor(const QString& path) const;

    const QList<MainDestination>& destinations() const { return m_destinations; }
    int selectedPosition() const { return m_selected; }
    bool isWideLayout() const { return m_wide; }
    MainSectionNav* rail() const { return m_rail; }
    MainSectionNav* bottomBar() const { return m_bar; }
    QWidget* bannedBanner() const { return m_banned; }
    QWidget* sectionContent() const { return m_content; }
    QShortcut* paletteShortcut(int i) const { return i == 0 ? m_ctrlK : m_metaK; }
    // The holder of the signed-in session the screens of the program read.
    SessionHolder& sessions() const { return m_sessions; }

    // A tap on position p: the router gets that destination's branch.
    void onItemTapped(int position);

public Q_SLOTS:
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRedraw();
    void updateShortcuts();
    QString currentLocation() const;

    SessionHolder& m_sessions;
    QPointer<AppRouter> m_router;
    SelectBranch m_selectBranch;
    QPointer<QWidget> m_content;
    QList<MainDestination> m_destinations;
    int m_selected = 0;
    bool m_wide = true;
    std::optional<bool> m_expanded; // the layout the routed pages were made for
    bool m_redrawQueued = false;
    MainSectionNav* m_rail = nullptr;
    MainSectionNav* m_bar = nullptr;
    QFrame* m_banned = nullptr;
    QShortcut* m_ctrlK = nullptr;
    QShortcut* m_metaK = nullptr;
};
