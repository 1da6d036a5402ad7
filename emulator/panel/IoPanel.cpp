// The I/O section of the control panel.
#include <mutex>

#include "Machine.h"
#include "board/IoUnit.h"
#include "zyemu.h"

extern "C" ZYEMU_API int zyemu_set_line_input(int id, uint32_t line, uint32_t level) {
    if (line >= zyemu::IoUnit::kLines || level > 1) return ZYEMU_ERR_ARGUMENT;
    auto camera = zyemu::Machine::instance().camera(id);
    if (!camera) return ZYEMU_ERR_NO_CAMERA;
    zyemu::Board &board = camera->board();
    std::lock_guard<zyemu::BoardLock> g(board.lock());
    auto *io = board.find<zyemu::IoUnit>();
    if (!io) return ZYEMU_ERR_STATE;
    io->setLineInput(line, level);
    return 0;
}

extern "C" ZYEMU_API int zyemu_get_trigger_counts(int id, uint32_t trigger, uint32_t *accepted, uint32_t *dropped) {
    if (trigger >= zyemu::IoUnit::kTriggers || !accepted || !dropped) return ZYEMU_ERR_ARGUMENT;
    auto camera = zyemu::Machine::instance().camera(id);
    if (!camera) return ZYEMU_ERR_NO_CAMERA;
    zyemu::Board &board = camera->board();
    std::lock_guard<zyemu::BoardLock> g(board.lock());
    auto *io = board.find<zyemu::IoUnit>();
    if (!io) return ZYEMU_ERR_STATE;
    zyemu::IoUnit::Counters c = io->counters(trigger);
    *accepted = c.accepted;
    *dropped = c.dropped;
    return 0;
}
