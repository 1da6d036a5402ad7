// The board identity and frame header entries of the control panel.
#include "board/BoardInfo.h"
#include "panel/Panel.h"

extern "C" {

int zyemu_board_set_device_id(int id, uint64_t device_id) {
    return zyemu::withBlock<zyemu::BoardInfo>(id, [&](zyemu::BoardInfo &b) { b.setDeviceId(device_id); });
}

// Pointer and index are checked before withBlock, so the callback can use both as they are; valid
// entries run from 0 to kMetadataEntries - 1.
int zyemu_board_get_metadata(int id, uint32_t entry, uint32_t *value) {
    if (!value || entry >= zyemu::BoardInfo::kMetadataEntries) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<zyemu::BoardInfo>(id, [&](zyemu::BoardInfo &b) { *value = b.metadata(entry); });
}

// Null is refused first because the callback writes straight through value.
int zyemu_board_get_timestamp(int id, uint64_t *value) {
    if (!value) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<zyemu::BoardInfo>(id, [&](zyemu::BoardInfo &b) { *value = b.timestamp(); });
}

}  // extern "C"
