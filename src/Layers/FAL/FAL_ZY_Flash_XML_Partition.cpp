#include "Layers/FAL/FAL_ZY_Flash_XML_Partition.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "Layers/FAL/FAL_ZY_Flash_Files_As_Fixed_Partitions.h"
#include "Libs/XML/parse/browser/XMLWorker.h"
#include "Base/zyApiLog.h"

#define PART_MODULE "Layers\\FAL\\FAL_ZY_Flash_XML_Partition"

namespace {

const XMLStructureItem kPartitionItems[] = {
    {"name", XML_ITEM_STRING, offsetof(ZYPAF_PartitionRecord, name), sizeof(ZYPAF_PartitionRecord::name)},
    {"id", XML_ITEM_INT, offsetof(ZYPAF_PartitionRecord, id), 0},
    {"base_offset", XML_ITEM_HEX, offsetof(ZYPAF_PartitionRecord, base_offset), 0},
    {"saved_data_size", XML_ITEM_HEX, offsetof(ZYPAF_PartitionRecord, saved_data_size), 0},
    {"maximum_size", XML_ITEM_HEX, offsetof(ZYPAF_PartitionRecord, maximum_size), 0},
    {"flags", XML_ITEM_HEX, offsetof(ZYPAF_PartitionRecord, flags), 0},
    {nullptr, XML_ITEM_END, 0, 0},
};

constexpr const char *kRecordName = "partition";
constexpr const char *kSectionName = "partitions_table";

}  // namespace

uint32_t ZYPAF_ReadPartitionTable_XML(falctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", PART_MODULE);
    ZY_CHECK_VALUE(ctx->partition_table, "ctx->partition_table", PART_MODULE);
    char *xml_buffer = static_cast<char *>(std::calloc(1, ZYPAF_XML_BUFFER_SIZE));
    ZY_CHECK_VALUE(xml_buffer, "xml_buffer", PART_MODULE);
    ZYPAF_PartitionTable *table = ctx->partition_table;
    std::memset(table, 0, sizeof *table);
    uint32_t status = 0;
    try {
        XMLWorker worker;
        // A failed read leaves zeros, which show as a parse failure below.
        (void)ctx->_private.Read_Buffer_from_Flash(ctx, ctx->partition_table_offset,
                                                   reinterpret_cast<uint8_t *>(xml_buffer), ZYPAF_XML_BUFFER_SIZE);
        worker.memory = 1;
        worker.buffer = xml_buffer;
        worker.buffer_size = ZYPAF_XML_BUFFER_SIZE;
        worker.ParseOpenFile();
        worker.SetItemStructure(kRecordName, kPartitionItems, sizeof(ZYPAF_PartitionRecord));
        table->count = static_cast<uint16_t>(
            worker.ParseStructureItems(kSectionName, table->records, ZYPAF_MAX_PARTITIONS));
    } catch (const std::exception &e) {
        zyApiLog("Fatal error: %s in ZYPAF_ReadPartitionTable_XML\n", e.what());
        std::memset(table, 0, sizeof *table);
        status = 11;
    }
    std::free(xml_buffer);
    return status;
}

uint32_t ZYPAF_WritePartitionTable_XML(falctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", PART_MODULE);
    ZY_CHECK_VALUE(ctx->partition_table, "ctx->partition_table", PART_MODULE);
    char *xml_buffer = static_cast<char *>(std::calloc(1, ZYPAF_XML_BUFFER_SIZE));
    ZY_CHECK_VALUE(xml_buffer, "xml_buffer", PART_MODULE);
    const ZYPAF_PartitionTable *table = ctx->partition_table;
    uint32_t count = table->count < ZYPAF_MAX_PARTITIONS ? table->count : ZYPAF_MAX_PARTITIONS;
    uint32_t status = 0;
    uint32_t length = 0;
    try {
        XMLWorker worker;
        worker.memory = 1;
        worker.buffer = xml_buffer;
        worker.buffer_size = ZYPAF_XML_BUFFER_SIZE;
        worker.SetItemStructure(kRecordName, kPartitionItems, sizeof(ZYPAF_PartitionRecord));
        worker.GenAddStructuredItem(kSectionName, table->records, count);
        worker.GenCloseFile();
        length = worker.generated_length;
    } catch (const std::exception &e) {
        zyApiLog("Fatal error: %s in ZYPAF_WritePartitionTable_XML\n", e.what());
        status = 11;
    }
    if (status == 0)
        status = ctx->_private.Write_Buffer_to_Flash(ctx, ctx->partition_table_offset,
                                                     reinterpret_cast<const uint8_t *>(xml_buffer), length);
    std::free(xml_buffer);
    return status;
}
