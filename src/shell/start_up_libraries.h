#pragma once

// The libraries the start-up sets up before anything else, owned by the
// features that use them. The composition registers them (StartUp::setLibraries);
// each default does nothing.
class StartUpLibraries
{
public:
    virtual ~StartUpLibraries() = default;

    // Media playback library set-up, once. May throw: playback is then off.
    virtual void initPlayback() {}
    // The on-screen keyboard's language layouts.
    virtual void registerKeyboardLayouts() {}
};
