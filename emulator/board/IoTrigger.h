// What the trigger unit asks of acquisition. The acquisition block implements
// it (found with Board::find<TriggeredAcquisition>()); without one, triggers
// are counted but start nothing. Called with the board locked.
#pragma once

#include <cstdint>

namespace zyemu {

class TriggeredAcquisition {
public:
    virtual ~TriggeredAcquisition() = default;
    // on: while acquisition runs, frames start only through triggerFrame
    // instead of at the free-running rate.
    virtual void setTriggerMode(bool on) = 0;
    // An accepted trigger: start one frame now (nothing when acquisition is
    // not running).
    virtual void triggerFrame() = 0;
};

}  // namespace zyemu
