#pragma once

#include <QCoreApplication>
#include <QOpenGLContext>

// Qt's own setter of the context every OpenGL context of the program shares with.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

// For the libraries that embed QtWebEngine, before their first page.
// QtWebEngine draws through an OpenGL context shared with the program's. A
// program that made one at start (Qt::AA_ShareOpenGLContexts) would load the
// graphics driver at every start, so it is made here, before the first page;
// without it the engine would crash. Where no context can be made (no
// display), the engine goes without, as it would anyway.
inline void ensureSharedOpenGlContext()
{
    static bool tried = false;
    if (tried || QOpenGLContext::globalShareContext()) return;
    tried = true;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    if (!context->create()) {
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
}
