// Flash files as fixed partitions of the camera's SPI flash: a file state machine over
// three word-level flash operations of the sensor abstraction layer.
#pragma once

#include <cstdint>

#include "Layers/FAL/FAL_ZY_Flash_XML_Partition.h"

struct salctx;  // handed back to the flash operations, never looked into here

constexpr uint32_t FAL_file_mode_read = 1;
constexpr uint32_t FAL_file_mode_write = 2;
constexpr uint32_t FAL_file_oper_open = 1;
constexpr uint32_t FAL_file_oper_close = 2;
constexpr uint32_t FAL_file_oper_read = 3;
constexpr uint32_t FAL_file_oper_write = 4;

constexpr uint32_t FAL_PARTITION_TABLE_FILE_ID = 0xEEDDCC;
constexpr uint32_t FAL_MAX_ACCESS_LENGTH = 32;

constexpr uint32_t FAL_RIGHTS_USER = 0x2;
constexpr uint32_t FAL_RIGHTS_PROTECTED = 0x1;
constexpr uint32_t FAL_RIGHTS_TABLE = 0x4;
constexpr uint32_t FAL_RIGHTS_FULL = 0x1F;

// A file that cannot be used as stored: its record is invalid, or its last write was cut.
constexpr uint32_t FAL_STATUS_FILE_DAMAGED = 206;

struct FAL_up {
    uint32_t (*Set_FileAccessKey)(falctx *ctx, uint32_t key);                                 // 0
    uint32_t (*Set_FileSelector)(falctx *ctx, uint32_t file_id);                              // 1
    uint32_t (*Get_FileSelector)(falctx *ctx, uint32_t *file_id);                             // 2
    uint32_t (*Set_FileOperationSelector)(falctx *ctx, uint32_t operation);                   // 3
    uint32_t (*Get_FileOperationSelector)(falctx *ctx, uint32_t *operator_id);                // 4
    uint32_t (*FileOperationExecute)(falctx *ctx);                                            // 5
    uint32_t (*Set_FileOpenMode)(falctx *ctx, uint32_t mode);                                 // 6
    uint32_t (*Get_FileOpenMode)(falctx *ctx, uint32_t *open_mode_id);                        // 7
    uint32_t (*Set_FileAccessBuffer)(falctx *ctx, const uint8_t *first_byte, uint32_t size);  // 8
    uint32_t (*Get_FileAccessBuffer)(falctx *ctx, uint8_t *first_byte, uint32_t *size);       // 9
    uint32_t (*Set_FileAccessOffset)(falctx *ctx, uint32_t offset);                           // 10
    uint32_t (*Get_FileAccessOffset)(falctx *ctx, uint32_t *offset);                          // 11
    uint32_t (*Set_FileAccessLength)(falctx *ctx, uint32_t length);                           // 12
    uint32_t (*Get_FileAccessLength)(falctx *ctx, uint32_t *length);                          // 13
    uint32_t (*Get_FileAccessLength_Max)(falctx *ctx, uint32_t *length);                      // 14
    uint32_t (*Get_FileOperationStatus)(falctx *ctx, uint32_t *status);                       // 15
    uint32_t (*Get_FileOperationResult)(falctx *ctx, uint32_t *result);                       // 16
    uint32_t (*Get_FileSize)(falctx *ctx, uint32_t *file_bytes);                              // 17
    uint32_t (*Init)(falctx *ctx);                                                            // 18
    uint32_t (*Free)(falctx *ctx);                                                            // 19
    uint32_t (*Set_PartitionTableOffset)(falctx *ctx, uint32_t address);                      // 20
};

struct FAL_private {
    uint32_t (*Read_Buffer_from_Flash)(falctx *ctx, uint32_t address, uint8_t *destination, uint32_t size);
    uint32_t (*Write_Buffer_to_Flash)(falctx *ctx, uint32_t address, const uint8_t *source, uint32_t size);
};

// The board's flash operations; their context is the device's SAL context.
struct FAL_low {
    uint32_t (*Flash_Write32)(salctx *low_context, uint32_t address, uint32_t value);
    uint32_t (*Flash_Read32)(salctx *low_context, uint32_t address, uint32_t *value);
    uint32_t (*Flash_Sector_Erase)(salctx *low_context, uint32_t sector_address);
    salctx *low_context;
    uint32_t flash_sector_size_bytes;
};

struct FAL_erase_record {
    uint8_t sector_erased;
    uint32_t sector_address;
};

struct FAL_file_state {
    uint32_t selected_id;
    uint32_t open_mode;
    uint32_t operation;
    uint32_t status;
    uint32_t result;
    uint32_t file_size;
    uint32_t maximum_size;
    uint32_t offset;
    uint32_t flash_memory_offset;
    uint32_t access_length;
    uint8_t buffer[FAL_MAX_ACCESS_LENGTH];
    uint32_t maximum_access_length;
    uint8_t selected;
    uint8_t open;
    uint32_t flags;
    uint8_t damaged;        // the record's size is above its maximum: the content is not known
    uint8_t write_started;  // the table was told, since the open, that the content is being replaced
};

using FAL_ProgressCallback = void (*)(falctx *ctx, uint32_t percent);

struct falctx {
    FAL_up _up;
    FAL_private _private;
    FAL_low _low;
    FAL_erase_record erase;
    uint32_t access_rights;
    FAL_file_state file;
    FAL_ProgressCallback progress_callback;
    uint32_t progress_last_percent;
    ZYPAF_PartitionTable *partition_table;
    uint32_t partition_table_offset;
    uint32_t backup_table_offset;  // 0: no backup copy
};

// Set-up at device open; Free (slot 19) at close.
uint32_t FAL_ZYPAF_Init(falctx *ctx);
uint32_t FAL_ZYPAF_Set_LowContext(falctx *ctx, salctx *low_context);
uint32_t FAL_ZYPAF_Set_FlashSectorSize(falctx *ctx, uint32_t bytes);

// The first record with that id, as a pointer into the table read anew from flash.
uint32_t ZYPAF_GetPartitionRecord(falctx *ctx, uint32_t id, ZYPAF_PartitionRecord **part);
uint32_t ZYPAF_WritePartitionTable(falctx *ctx);

// Whole-file transfers of the selected file, driven through _up.
uint32_t FAL_ReadSelectedFileToBuffer(falctx *ctx, uint8_t *buffer, uint32_t buffer_size);
uint32_t FAL_WriteBufferToSelectedFile(falctx *ctx, const uint8_t *buffer, uint32_t size);
uint32_t FAL_Set_ProgressCallback(falctx *ctx, FAL_ProgressCallback callback);
uint32_t FAL_Clear_ProgressCallback(falctx *ctx);

// The three access keys and the rights they grant (build settings, see AccessKeys.cmake).
struct FAL_AccessKey {
    uint32_t key;
    uint32_t rights;
};
extern const FAL_AccessKey FAL_AccessKeys[3];
