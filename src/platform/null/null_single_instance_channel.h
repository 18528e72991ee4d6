#pragma once

#include "platform/single_instance_channel.h"

// No way to find another instance: every process is the primary one and no
// show request ever arrives.
class NullSingleInstanceChannel final : public SingleInstanceChannel
{
public:
    bool tryAcquireSingleInstance() override { return true; }
    bool isListening() const override { return false; }
    void dispose() override {}
};
