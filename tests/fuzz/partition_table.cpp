// The partition table read from flash text, written back and read again: the second
// read must give the same records as the first.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Layers/FAL/FAL_ZY_Flash_Files_As_Fixed_Partitions.h"
#include "SAL/SAL.h"

namespace {

// The flash as the table reader sees it: the text, then erased bytes.
struct TableFlash {
    const uint8_t *data;
    size_t size;
    // Holds the last write only, since each one replaces the text before it.
    std::string written;
};
// The flash callbacks are plain functions, so they reach the current input through this pointer;
// it must be set before the table is read or written.
TableFlash *g_flash = nullptr;

// The offset is ignored and each read starts at the beginning of the text. With 5 bytes of text, a
// read of 8 gives those 5 and then three 0xFF.
uint32_t readFlash(falctx *, uint32_t, uint8_t *destination, uint32_t size) {
    size_t n = g_flash->size < size ? g_flash->size : size;
    if (n) std::memcpy(destination, g_flash->data, n);
    std::memset(destination + n, 0xFF, size - n);
    return 0;
}

uint32_t writeFlash(falctx *, uint32_t, const uint8_t *source, uint32_t size) {
    g_flash->written.assign(reinterpret_cast<const char *>(source), size);
    return 0;
}

// Names are compared as C strings, so both records must already have passed the terminator check
// in readTable.
bool sameRecord(const ZYPAF_PartitionRecord &a, const ZYPAF_PartitionRecord &b) {
    return a.id == b.id && a.base_offset == b.base_offset && a.saved_data_size == b.saved_data_size &&
           a.maximum_size == b.maximum_size && a.flags == b.flags && std::strcmp(a.name, b.name) == 0;
}

uint32_t readTable(falctx &ctx, ZYPAF_PartitionTable &table) {
    ctx.partition_table = &table;
    uint32_t st = ZYPAF_ReadPartitionTable_XML(&ctx);
    // The count is checked before the loop uses it as an index, and also when the read reported an
    // error.
    if (table.count > ZYPAF_MAX_PARTITIONS) std::abort();
    for (uint16_t i = 0; i < table.count; ++i)
        if (std::memchr(table.records[i].name, '\0', ZYPAF_NAME_SIZE) == nullptr) std::abort();
    return st;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TableFlash flash{data, size, {}};
    g_flash = &flash;
    falctx ctx{};
    ctx._private.Read_Buffer_from_Flash = readFlash;
    ctx._private.Write_Buffer_to_Flash = writeFlash;
    ctx.partition_table_offset = FLASH_PARTITION_TABLE_OFFSET;

    ZYPAF_PartitionTable first{};
    // Refused or empty tables end the run here; only a table that was read with records has to
    // survive the round trip.
    if (readTable(ctx, first) != 0 || first.count == 0) return 0;
    if (ZYPAF_WritePartitionTable_XML(&ctx) != 0) std::abort();

    // The second read uses a copy, so its source does not depend on the buffer that writeFlash
    // replaces.
    std::string stored = flash.written;
    flash.data = reinterpret_cast<const uint8_t *>(stored.data());
    flash.size = stored.size();
    ZYPAF_PartitionTable second{};
    if (readTable(ctx, second) != 0 || second.count != first.count) std::abort();
    for (uint16_t i = 0; i < first.count; ++i)
        if (!sameRecord(first.records[i], second.records[i])) std::abort();
    g_flash = nullptr;
    return 0;
}
