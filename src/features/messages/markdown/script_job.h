#pragma once

#include <QMetaType>
#include <QString>

// A job for the script engine and its answer, shared by ScriptWorker (the
// user-interface side) and ScriptEngineHost (the worker-thread side).
// Inputs longer than this are refused without running anything.
inline constexpr int kScriptMaxInputLength = 200000;

enum class ScriptJob { Highlight, Typeset };

struct ScriptResult {
    bool ok = false;
    QString value; // the script's answer when ok
    QString error; // why it failed otherwise
};

Q_DECLARE_METATYPE(ScriptResult)
