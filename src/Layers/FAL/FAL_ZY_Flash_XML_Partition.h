// The partition table of the flash files, kept in flash as XML text.
#pragma once

#include <cstdint>

struct falctx;

constexpr uint32_t ZYPAF_MAX_PARTITIONS = 10;
constexpr uint32_t ZYPAF_NAME_SIZE = 40;
constexpr uint32_t ZYPAF_XML_BUFFER_SIZE = 32768;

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

// Rebuilds ctx->partition_table from the flash text at ctx->partition_table_offset.
uint32_t ZYPAF_ReadPartitionTable_XML(falctx *ctx);
// Writes ctx->partition_table as XML text at ctx->partition_table_offset.
uint32_t ZYPAF_WritePartitionTable_XML(falctx *ctx);
