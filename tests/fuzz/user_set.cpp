// A user set file stored through the flash file layer on a fake flash, then loaded:
// parsed and applied feature by feature to a SAL table that accepts every value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../unit/fal/FakeFlash.h"
#include "Layers/Preset/USL_UpperLayer.h"

namespace {

uint32_t acceptInt(salctx *, uint32_t) { return 0; }
uint32_t acceptFloat(salctx *, float *) { return 0; }
uint32_t acceptBits(salctx *, uint32_t *) { return 0; }

constexpr uint32_t kSetBase = 0x810000;
constexpr uint32_t kSetMax = 0x10000;

struct Bench {
    FalOnFakeFlash t;
    salhand sal{};
    uslctx usl{};
    std::string table;

    Bench() {
        for (const USL_Feature &f : USL_SupportedFeatures) {
            if (f.int_op) sal.*(f.int_op) = acceptInt;
            if (f.float_op) sal.*(f.float_op) = acceptFloat;
            if (f.float_bits_op) sal.*(f.float_bits_op) = acceptBits;
        }
        table = tableXml(partitionXml("user_set_0", 0, kSetBase, 0, kSetMax, 0));
        usl.fal_ctx = &t.fal;
        usl.sal_ctx = &t.board.sal;
        usl.sal_handlers = &sal;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Bench b;
    if (size > kSetMax) return 0;
    b.t.flash.putSector(FLASH_PARTITION_TABLE_OFFSET, b.table);
    b.t.flash.writes.clear();
    b.t.flash.erases.clear();
    if (USL_Set_UserSetSelector(&b.usl, USL_USERSET_0) != 0) std::abort();
    if (b.t.fal._up.Set_FileSelector(&b.t.fal, 0) != 0) std::abort();
    if (FAL_WriteBufferToSelectedFile(&b.t.fal, data, static_cast<uint32_t>(size)) != 0) return 0;
    uint32_t st = USL_UserSetLoad(&b.usl);
    // Loaded, empty, or refused as malformed: nothing else.
    if (st != 0 && st != 302 && st != 303) std::abort();
    return 0;
}
