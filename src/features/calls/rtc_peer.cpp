#include "features/calls/rtc_peer.h"

RtcPeer::~RtcPeer() = default;
