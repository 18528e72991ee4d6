#pragma once

class AppRouter;
class QWidget;

// The router whose routed area holds page; nullptr while the page is not
// placed in one (for example before it is shown).
AppRouter* pageRouter(const QWidget* page);
