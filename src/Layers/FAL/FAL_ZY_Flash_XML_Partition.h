// The partition table of the flash files, kept in flash as XML text, with a backup copy
// in a sector of its own so that a table write cut at any word leaves a readable table.
#pragma once

#include <cstddef>
#include <cstdint>

struct falctx;

constexpr uint32_t ZYPAF_MAX_PARTITIONS = 10;
constexpr uint32_t ZYPAF_NAME_SIZE = 40;
constexpr uint32_t ZYPAF_XML_BUFFER_SIZE = 32768;

// The flash's 24-bit address space: every partition lies inside it.
constexpr uint32_t ZYPAF_FLASH_SIZE = 0x1000000;
// The backup copy of the table: a sector no partition of the factory table uses, below the
// board's identity sectors. A flash without a backup (erased sector) works as before.
constexpr uint32_t ZYPAF_BACKUP_TABLE_OFFSET = 0xFB0000;
// saved_data_size of a file whose write is under way: above any maximum, so it reads as damaged.
constexpr uint32_t ZYPAF_SIZE_UNKNOWN = 0xFFFFFFFF;

struct ZYPAF_PartitionRecord {
    uint32_t id;
    uint32_t base_offset;
    uint32_t saved_data_size;
    uint32_t maximum_size;
    uint32_t flags;  // rights bits a write needs
    char name[ZYPAF_NAME_SIZE];
};

struct ZYPAF_PartitionTable {
    uint16_t count;
    ZYPAF_PartitionRecord records[ZYPAF_MAX_PARTITIONS];
};

// Rebuilds ctx->partition_table from the flash text at ctx->partition_table_offset. A primary
// copy that was read but does not parse is replaced by the backup copy when that parses.
uint32_t ZYPAF_ReadPartitionTable_XML(falctx *ctx);
// Writes ctx->partition_table as XML text: the backup copy first, then the primary one;
// nothing when the primary copy holds that text already.
uint32_t ZYPAF_WritePartitionTable_XML(falctx *ctx);
// One copy only (the backup, or the primary at ctx->partition_table_offset), unless it holds
// that text already.
uint32_t ZYPAF_StoreBackupTable(falctx *ctx);
uint32_t ZYPAF_StorePrimaryTable(falctx *ctx);

// Whether a record of ctx->partition_table may be used: sector aligned, inside the flash, clear
// of the table's sectors and of every other partition. false with the reason in why.
bool ZYPAF_CheckPartitionRecord(const falctx *ctx, const ZYPAF_PartitionRecord *record, char *why, size_t why_size);
