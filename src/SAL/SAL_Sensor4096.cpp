// The 4096-column sensor model: its start-up register set and LVDS training
// (mode 2). Everything else is the board's.
#include "SAL/SAL_Sensor4096.h"
#include "Base/zyApiLog.h"
#include "Platform/Platform.h"
#include "SAL/SAL.h"

namespace {

#define CHECK_CTX(ctx) ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_Sensor4096")

struct StartupValue {
    uint32_t reg;
    uint16_t value;
};

const StartupValue kStartup[] = {
    {69, 2},     {102, 8312}, {108, 12381}, {124, 15},    {82, 3122},   {83, 5898}, {84, 257},  {85, 257},  {86, 257},
    {87, 1815},  {88, 1815},  {98, 39177},  {107, 10326}, {109, 14319}, {112, 85},  {113, 539}, {114, 200}, {81, 1},
    {90, 21845}, {91, 21845}, {92, 21845},  {93, 21845},  {94, 7},      {123, 242}, {118, 0},
};

uint32_t InitSensorDefaults(salctx *ctx) {
    CHECK_CTX(ctx);
    // The clock synthesiser is never reprogrammed for this sensor: it runs at
    // the board's power-on LVDS clock, which the temperature scale needs.
    ctx->frequency = SAL_SENSOR4096_LVDS_MHZ;
    return ZY_STATUS_OK;
}

uint32_t InitSensor(salctx *ctx) {
    CHECK_CTX(ctx);
    // Without register access the training could never succeed.
    if (!SAL_HasRegisterAccess(ctx)) return ZY_STATUS_REQUEST_FAILED;
    bool trained = false;
    for (uint32_t attempt = 0; attempt < SAL_SENSOR4096_TRAINING_ATTEMPTS && !trained; ++attempt) {
        SAL_SetSensorControl(ctx, 0, 0, 0);
        plat::sleepMs(1);
        SAL_SetSensorControl(ctx, 1, 0, 0);
        plat::sleepMs(1);
        for (const StartupValue &v : kStartup) SAL_SetSensorRegister(ctx, v.reg, v.value);
        SAL_SetSensorControl(ctx, 1, 0, SAL_SENSOR4096_TRAINING_MODE);
        SAL_SetSensorRegister(ctx, 89, 128);
        trained = SAL_WaitSerdesTraining(ctx, SAL_SENSOR4096_TRAINING_MODE) == 0;
    }
    if (!trained) {
        zyApiLog("SAL_Sensor4096_InitSensor - LVDS link training failed after %u attempts\n",
                 SAL_SENSOR4096_TRAINING_ATTEMPTS);
        return ZY_STATUS_ERROR;
    }
    SAL_SetSensorRegister(ctx, 122, 3);
    SAL_SetFPGARegister(ctx, FPGA_REG_FRAME_COUNT, 1);
    return ZY_STATUS_OK;
}

uint32_t SetExposure(salctx *ctx, uint32_t) {
    CHECK_CTX(ctx);
    return ZY_STATUS_OK;
}

uint32_t SetGain(salctx *ctx, uint32_t) {
    CHECK_CTX(ctx);
    return ZY_STATUS_OK;
}

}  // namespace

void SAL_Sensor4096_InitHandlers(salhand *table) {
    SAL_WK_InitHandlers(table);
    table->InitSensorDefaults = InitSensorDefaults;
    table->InitSensor = InitSensor;
    table->SetExposure = SetExposure;
    table->SetGain = SetGain;
}
