// The sensor entries of the control panel (zyemu.h).
#include "panel/Panel.h"
#include "board/SensorControl.h"
#include "board/SensorEngine.h"
#include "zyemu.h"

using zyemu::Board;
using zyemu::SensorControl;
using zyemu::SensorEngine;

using zyemu::withBoard;

extern "C" {

int zyemu_sensor_read(int id, uint32_t reg, uint32_t *value) {
    // The register number is checked before it reaches the model, with the same bound as in
    // zyemu_sensor_write.
    if (!value || reg >= zyemu::SensorModel::kRegisterCount) return ZYEMU_ERR_ARGUMENT;
    return withBoard(id, [&](Board &b) {
        SensorEngine *e = b.find<SensorEngine>();
        // The engine can be there without a model, so both are tested before the register is read.
        if (!e || !e->model()) return ZYEMU_ERR_STATE;
        *value = e->model()->read(reg);
        return 0;
    });
}

int zyemu_sensor_write(int id, uint32_t reg, uint32_t value) {
    // The model takes 16 bits; a wider value is refused rather than cut, as the cast below would
    // turn 0x10001 into 1.
    if (reg >= zyemu::SensorModel::kRegisterCount || value > 0xFFFF) return ZYEMU_ERR_ARGUMENT;
    return withBoard(id, [&](Board &b) {
        SensorEngine *e = b.find<SensorEngine>();
        if (!e || !e->model()) return ZYEMU_ERR_STATE;
        e->model()->write(reg, static_cast<uint16_t>(value));
        return 0;
    });
}

int zyemu_set_sensor_busy_polls(int id, uint32_t polls) {
    return withBoard(id, [&](Board &b) {
        SensorEngine *e = b.find<SensorEngine>();
        // The polls are a setting of the engine itself, so this needs no model.
        if (!e) return ZYEMU_ERR_STATE;
        e->setBusyPolls(polls);
        return 0;
    });
}

int zyemu_set_training_failures(int id, uint32_t attempts) {
    return withBoard(id, [&](Board &b) {
        SensorControl *c = b.find<SensorControl>();
        if (!c) return ZYEMU_ERR_STATE;
        c->setFailedAttempts(attempts);
        return 0;
    });
}

// Signed thousandths of a degree: 45000 is 45 degrees Celsius, and -5000 is 5 below zero.
int zyemu_set_die_temperature(int id, int32_t millicelsius) {
    return withBoard(id, [&](Board &b) {
        SensorEngine *e = b.find<SensorEngine>();
        if (!e || !e->model()) return ZYEMU_ERR_STATE;
        e->model()->setDieTemperature(millicelsius);
        return 0;
    });
}

int zyemu_get_sensor_status(int id, zyemu_sensor_status *out) {
    if (!out) return ZYEMU_ERR_ARGUMENT;
    return withBoard(id, [&](Board &b) {
        SensorEngine *e = b.find<SensorEngine>();
        SensorControl *c = b.find<SensorControl>();
        // Two blocks fill one status, read in a single hold so the counts and flags agree; the
        // sensor model is not needed for it.
        if (!e || !c) return ZYEMU_ERR_STATE;
        *out = zyemu_sensor_status{e->commands(), c->attempts(), c->released() ? 1u : 0u, c->trained() ? 1u : 0u};
        return 0;
    });
}

}  // extern "C"
