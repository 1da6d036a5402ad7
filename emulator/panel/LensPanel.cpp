// The lens section of the control panel.
#include "panel/Panel.h"
#include "board/LensPort.h"
#include "zyemu.h"

using zyemu::LensPort;

extern "C" ZYEMU_API int zyemu_set_lens(int id, uint32_t kind, uint32_t focal_min, uint32_t focal_max,
                                        uint32_t raw_aperture_min, uint32_t raw_aperture_max) {
    // Only the upper ends are held against the field widths: with min no greater than max, the
    // lower ends fit as well, and the casts below lose nothing. A focal_min of 70000 would need a
    // focal_max of at least 70000, which is over 65535 and refused.
    if (kind > ZYEMU_LENS_ZOOM || focal_max > 0xFFFF || focal_min > focal_max || raw_aperture_max > 0xFF ||
        raw_aperture_min > raw_aperture_max)
        return ZYEMU_ERR_ARGUMENT;
    zyemu::LensSettings s;
    s.kind = kind;
    s.focal_min = static_cast<uint16_t>(focal_min);
    s.focal_max = static_cast<uint16_t>(focal_max);
    s.raw_aperture_min = static_cast<uint8_t>(raw_aperture_min);
    s.raw_aperture_max = static_cast<uint8_t>(raw_aperture_max);
    return zyemu::withBlock<LensPort>(id, [&](LensPort &lens) { lens.setSettings(s); });
}

extern "C" ZYEMU_API int zyemu_get_lens(int id, uint32_t *raw_aperture, int32_t *focus_position,
                                        uint32_t *stabiliser_active, uint32_t *powered) {
    // Each result is stored without a further test, so none of the four pointers is optional.
    if (!raw_aperture || !focus_position || !stabiliser_active || !powered) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<LensPort>(id, [&](LensPort &lens) {
        zyemu::LensState s = lens.state();
        *raw_aperture = s.raw_aperture;
        *focus_position = s.focus_position;
        *stabiliser_active = s.stabiliser_active;
        *powered = s.powered;
    });
}
