// The two-wire device's section of the control panel.
#include "board/TwoWire.h"
#include "panel/Panel.h"

extern "C" {

int zyemu_two_wire_read(int id, uint32_t offset, uint8_t *value) {
    // The cast below keeps 8 bits, so 256 would read offset 0 if it were not refused here.
    if (!value || offset > 255) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<zyemu::TwoWire>(id, [&](zyemu::TwoWire &t) { *value = t.memory(uint8_t(offset)); });
}

int zyemu_two_wire_write(int id, uint32_t offset, uint8_t value) {
    if (offset > 255) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<zyemu::TwoWire>(id, [&](zyemu::TwoWire &t) { t.setMemory(uint8_t(offset), value); });
}

int zyemu_two_wire_set_busy(int id, uint32_t polls, int stuck) {
    return zyemu::withBlock<zyemu::TwoWire>(id, [&](zyemu::TwoWire &t) {
        // Both settings change in one hold, so nothing that takes the board's lock sees one
        // without the other.
        t.setBusyPolls(polls);
        t.setStuck(stuck != 0);
    });
}

}  // extern "C"
