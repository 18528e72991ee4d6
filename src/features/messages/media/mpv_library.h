#pragma once

#include <QByteArray>

#include <mpv/client.h>
#include <mpv/render.h>

// libmpv, loaded when playback is first needed rather than when the program
// starts: a machine without it runs with playback off. The functions the
// players use are resolved once into this table.
struct MpvLibrary {
    // The library's run-time name (major version 2 of the client API).
    static constexpr const char* kSoname = "libmpv.so.2";

    decltype(&::mpv_client_api_version) client_api_version = nullptr;
    decltype(&::mpv_error_string) error_string = nullptr;
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&::mpv_set_option_string) set_option_string = nullptr;
    decltype(&::mpv_command_async) command_async = nullptr;
    decltype(&::mpv_set_property) set_property = nullptr;
    decltype(&::mpv_set_property_async) set_property_async = nullptr;
    decltype(&::mpv_observe_property) observe_property = nullptr;
    decltype(&::mpv_request_log_messages) request_log_messages = nullptr;
    decltype(&::mpv_wait_event) wait_event = nullptr;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
    decltype(&::mpv_render_context_create) render_context_create = nullptr;
    decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback = nullptr;
    decltype(&::mpv_render_context_render) render_context_render = nullptr;
    decltype(&::mpv_render_context_free) render_context_free = nullptr;

    // The table, loading the library on the first call; nullptr when it is
    // missing, lacks a function or speaks another major API version (logged
    // once: playback is off). Safe from any thread.
    static const MpvLibrary* get();
    static bool available() { return get() != nullptr; }

    // Test hook: the next get() loads this name afresh (tables handed out
    // earlier stay valid; a loaded library is never unloaded).
    static void setSonameForTests(const QByteArray& soname);
};
