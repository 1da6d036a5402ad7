// The flash command engine's section of the control panel.
#include "board/FlashEngine.h"
#include "panel/Panel.h"

extern "C" {

int zyemu_flash_set_busy(int id, uint32_t engine_polls, uint32_t program_reads, uint32_t erase_reads) {
    return zyemu::withBlock<zyemu::FlashEngine>(id, [&](zyemu::FlashEngine &e) { e.setBusy(engine_polls, program_reads, erase_reads); });
}

int zyemu_flash_stuck(int id, uint32_t which, int stuck) {
    // Refused before the camera is looked up, so a wrong which gives this error for an unknown id
    // too. It also leaves ZYEMU_FLASH_STATUS as the one value the else below can mean.
    if (which != ZYEMU_FLASH_ENGINE && which != ZYEMU_FLASH_STATUS) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<zyemu::FlashEngine>(id, [&](zyemu::FlashEngine &e) {
        if (which == ZYEMU_FLASH_ENGINE)
            e.setEngineStuck(stuck != 0);
        else
            e.setStatusStuck(stuck != 0);
    });
}

int zyemu_flash_fail(int id, uint32_t op, uint32_t after, uint32_t count) {
    if (op != ZYEMU_FLASH_PROGRAM && op != ZYEMU_FLASH_ERASE) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<zyemu::FlashEngine>(id, [&](zyemu::FlashEngine &e) {
        // The check above leaves two operations, so whatever is not a program here is an erase.
        e.failOps(op == ZYEMU_FLASH_PROGRAM ? zyemu::FlashEngine::Op::Program : zyemu::FlashEngine::Op::Erase, after,
                  count);
    });
}

}  // extern "C"
