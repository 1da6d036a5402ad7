// The I/O section of the control panel.
#include "panel/Panel.h"
#include "board/IoUnit.h"
#include "zyemu.h"

extern "C" ZYEMU_API int zyemu_set_line_input(int id, uint32_t line, uint32_t level) {
    // level is 0 or 1 and line must be below kLines; both are checked before the board is locked.
    if (line >= zyemu::IoUnit::kLines || level > 1) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<zyemu::IoUnit>(id, [&](zyemu::IoUnit &io) { io.setLineInput(line, level); });
}

extern "C" ZYEMU_API int zyemu_get_trigger_counts(int id, uint32_t trigger, uint32_t *accepted, uint32_t *dropped) {
    if (trigger >= zyemu::IoUnit::kTriggers || !accepted || !dropped) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<zyemu::IoUnit>(id, [&](zyemu::IoUnit &io) {
        // One copy taken under the lock, so both results belong to the same moment.
        zyemu::IoUnit::Counters c = io.counters(trigger);
        *accepted = c.accepted;
        *dropped = c.dropped;
    });
}
