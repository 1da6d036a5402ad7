// The frame entries of the control panel (zyemu.h): what the sensor would send.
#include "panel/Panel.h"
#include "board/SensorReadout.h"
#include "zyemu.h"

using zyemu::Board;
using zyemu::SensorReadout;

extern "C" {

int zyemu_get_frame_info(int id, zyemu_frame_info *out) {
    if (!out) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<SensorReadout>(id, [&](SensorReadout &rd) {
        SensorReadout *r = &rd;
        // A copy, from which the four window fields are taken; the initialiser below follows the
        // field order of zyemu_frame_info.
        const zyemu::SensorWindow w = r->window();
        *out = zyemu_frame_info{w.x0,
                                w.columns,
                                w.y0,
                                w.rows,
                                r->payloadBytes(),
                                static_cast<uint32_t>(r->exposureUs()),
                                static_cast<uint32_t>(r->readoutUs()),
                                r->framePeriodUs()};
        return 0;
    });
}

int zyemu_get_readout_range(int id, uint32_t set, uint32_t block, uint32_t *first, uint32_t *last) {
    // set picks one of two, 0 or 1, and block must be below kBlocks. Neither result pointer may be
    // null, even when only one end is wanted.
    if (set > 1 || block >= SensorReadout::kBlocks || !first || !last) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<SensorReadout>(id, [&](SensorReadout &rd) {
        // range is asked twice in the same hold, so first and last describe the same state.
        SensorReadout *r = &rd;
        *first = r->range(set, block).first;
        *last = r->range(set, block).last;
        return 0;
    });
}

int zyemu_render_frame(int id, uint32_t frame, void *buf, uint32_t size) {
    if (!buf) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<SensorReadout>(id, [&](SensorReadout &rd) {
        SensorReadout *r = &rd;
        // The frame number goes last here, though the entry takes it before the buffer. frame and
        // size are both uint32_t, so swapping them would still compile.
        r->fill(static_cast<uint8_t *>(buf), size, frame);
        return 0;
    });
}

}  // extern "C"
