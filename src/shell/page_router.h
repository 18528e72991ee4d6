#pragma once

class AppRouter;
class QWidget;

// The router whose routed area holds page; nullptr while the page is not
// placed in one (for example before it is shown).
AppRouter* pageRouter(const QWidget* page);

// The program's router for a page anywhere in the window: the router of the
// root view that holds it (the root view is not always the top-level widget:
// the program puts it into a main window), or of the window's root view for a
// page laid over the window, else pageRouter's. nullptr without any.
AppRouter* appRouterOf(const QWidget* page);
