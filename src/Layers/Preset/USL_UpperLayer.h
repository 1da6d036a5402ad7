// User sets: presets stored as XML files in flash and applied feature by feature
// through the sensor abstraction layer.
#pragma once

#include <cstdint>

#include "SAL/SAL.h"

struct falctx;

enum USL_userset_selector_e : uint32_t {
    USL_USERSET_0 = 0,
    USL_USERSET_1 = 1,
    USL_USERSET_2 = 2,
    USL_USERSET_3 = 3,
};

struct uslctx {
    falctx *fal_ctx;
    salctx *sal_ctx;
    salhand *sal_handlers;
    uint32_t selector;
    uint32_t selected_file_id;
};

constexpr uint32_t USL_FEATURE_INT = 0;
constexpr uint32_t USL_FEATURE_FLOAT = 1;

// One supported feature and the SAL entry that applies it; exactly one entry pointer is set.
struct USL_Feature {
    const char *name;
    uint32_t type;
    uint32_t (*salhand::*int_op)(salctx *, uint32_t);
    uint32_t (*salhand::*float_op)(salctx *, float *);
    uint32_t (*salhand::*float_bits_op)(salctx *, uint32_t *);  // takes the bits of an f32
};

constexpr uint32_t USL_FEATURE_COUNT = 30;
extern const USL_Feature USL_SupportedFeatures[USL_FEATURE_COUNT];

uint32_t USL_Set_UserSetSelector(uslctx *ctx, USL_userset_selector_e selector);
uint32_t USL_UserSetLoad(uslctx *ctx);
uint32_t USL_UserSetSave(uslctx *ctx);
uint32_t USL_SetSALFeatureByString(uslctx *ctx, const char *feature_name, const char *value_str);
