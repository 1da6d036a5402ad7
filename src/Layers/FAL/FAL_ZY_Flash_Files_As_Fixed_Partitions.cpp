#include "Layers/FAL/FAL_ZY_Flash_Files_As_Fixed_Partitions.h"

#include <cstdlib>
#include <cstring>

#include "Base/zyApiLog.h"

#if !defined(ZY_FAL_ACCESS_KEY_USER) || !defined(ZY_FAL_ACCESS_KEY_PROTECTED) || !defined(ZY_FAL_ACCESS_KEY_FULL)
#error "the flash file access keys are build settings (src/Layers/FAL/AccessKeys.cmake)"
#endif

#define FAL_MODULE "Layers\\FAL\\FAL_ZY_Flash_Files_As_Fixed_Partitions"
#define FAL_CHECK(v, name) ZY_CHECK_VALUE(v, name, FAL_MODULE)

namespace {
// Codes returned to the caller. 206 is absent here because the header defines it as
// FAL_STATUS_FILE_DAMAGED, so a new code must not reuse it.
constexpr uint32_t kStatusBadArgument = 11;
constexpr uint32_t kStatusNotImplemented = 26;
constexpr uint32_t kStatusFileNotFound = 200;
constexpr uint32_t kStatusAccessTooLong = 201;
constexpr uint32_t kStatusNoFileSelected = 202;
constexpr uint32_t kStatusAlreadyOpen = 203;
constexpr uint32_t kStatusCloseNotOpen = 204;
constexpr uint32_t kStatusBadOpenMode = 205;
constexpr uint32_t kStatusNotOpen = 207;
constexpr uint32_t kStatusBadAccessKey = 208;
constexpr uint32_t kStatusAccessDenied = 209;
}  // namespace

// The rights are bit sets and not a ladder: the protected key grants 0x1 without the user key's
// 0x2, so a partition whose flags are 0x3 can be written only with the full key, 0x1F. That key is
// also the only one of the three that includes FAL_RIGHTS_TABLE, 0x4.
const FAL_AccessKey FAL_AccessKeys[3] = {
    {ZY_FAL_ACCESS_KEY_USER, FAL_RIGHTS_USER},
    {ZY_FAL_ACCESS_KEY_PROTECTED, FAL_RIGHTS_PROTECTED},
    {ZY_FAL_ACCESS_KEY_FULL, FAL_RIGHTS_FULL},
};

namespace {

// Erases the sector that holds the address, unless it is the one erased last. Just one sector is
// remembered, so a write that returns to an earlier sector erases it again together with what was
// written there; data has to be written in rising address order.
uint32_t eraseSectorOf(falctx *ctx, uint32_t address) {
    // The mask needs a sector size that is a power of two: with 0x1000, address 0x12345 gives
    // sector 0x12000.
    uint32_t sector_address = address & ~(ctx->_low.flash_sector_size_bytes - 1);
    // The separate flag is needed because 0 is a valid sector address and cannot stand for
    // "nothing erased yet".
    if (ctx->erase.sector_erased && ctx->erase.sector_address == sector_address) return 0;
    uint32_t st = ctx->_low.Flash_Sector_Erase(ctx->_low.low_context, sector_address);
    if (st) {
        zyApiLog("Error on FAL call (%d) - ctx->_low.Flash_Sector_Erase(ctx->_low.low_context, sector_address)\n", st);
        return st;
    }
    // Recorded after the erase has succeeded, so that a failed erase is tried again by the next
    // word and not taken as done.
    ctx->erase.sector_erased = 1;
    ctx->erase.sector_address = sector_address;
    return 0;
}

// Decided per word, by its first and its last byte, so that a word that runs into the next
// sector finds that sector erased before it is programmed there.
uint32_t FileEraseSectorIfNeeded(falctx *ctx, uint32_t word_address) {
    // With 0x1000-byte sectors, a word at 0x1FFE ends at 0x2001, so sectors 0x1000 and 0x2000 are
    // both erased. The next word, at 0x2002, finds 0x2000 on record and erases nothing.
    uint32_t st = eraseSectorOf(ctx, word_address);
    return st ? st : eraseSectorOf(ctx, word_address + 3);
}

// Fetches a new word at every fourth byte and hands it out lowest byte first, the same order
// Write_Buffer_to_Flash packs. A size of 6 reads two words and drops the top two bytes of the
// second; a size of 0 touches no flash. On a read error the bytes copied so far stay in the
// destination.
uint32_t Read_Buffer_from_Flash(falctx *ctx, uint32_t address, uint8_t *destination, uint32_t size) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(destination, "destination");
    uint32_t addr = address;
    uint32_t cache = 0;
    for (uint32_t i = 0; i < size; ++i) {
        if (i % 4 == 0) {
            uint32_t st = ctx->_low.Flash_Read32(ctx->_low.low_context, addr, &cache);
            if (st) {
                zyApiLog("Error on FAL call (%d) - ctx->_low.Flash_Read32(ctx->_low.low_context, addr, &cache)\n", st);
                return st;
            }
            addr += 4;
        }
        // A word of 0x44332211 comes out as 0x11, 0x22, 0x33, 0x44.
        destination[i] = static_cast<uint8_t>(cache >> (8 * (i % 4)));
    }
    return 0;
}

// Collects four bytes into a word, makes sure the sectors under it are erased, then programs it.
// An error stops at once, leaving the earlier words on flash.
uint32_t Write_Buffer_to_Flash(falctx *ctx, uint32_t address, const uint8_t *source, uint32_t size) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(source, "source");
    uint32_t addr = address;
    uint32_t cache = 0;
    for (uint32_t i = 0; i < size; ++i) {
        cache |= static_cast<uint32_t>(source[i]) << (8 * (i % 4));
        // A word goes out when it is full or when the source ends. With a size of 6 the second
        // word holds bytes 4 and 5, and its two upper bytes are written as zero.
        if (i % 4 != 3 && i + 1 != size) continue;
        uint32_t st = FileEraseSectorIfNeeded(ctx, addr);
        if (st) {
            zyApiLog("Error on FAL call (%d) - FileEraseSectorIfNeeded(ctx)\n", st);
            return st;
        }
        st = ctx->_low.Flash_Write32(ctx->_low.low_context, addr, cache);
        if (st) {
            zyApiLog("Error on FAL call (%d) - ctx->_low.Flash_Write32(ctx->_low.low_context, addr, cache)\n", st);
            return st;
        }
        addr += 4;
        cache = 0;
    }
    return 0;
}

// Replaces the current rights and does not add to them. The first matching entry counts, and an
// unknown key leaves the rights granted before in force.
uint32_t Set_FileAccessKey(falctx *ctx, uint32_t key) {
    FAL_CHECK(ctx, "ctx");
    for (const FAL_AccessKey &k : FAL_AccessKeys) {
        if (k.key == key) {
            ctx->access_rights = k.rights;
            return 0;
        }
    }
    return kStatusBadAccessKey;
}

// Prepares a file for opening. Open mode, operation, offset and buffer are cleared along the way,
// so they have to be set after the selection and not before it.
uint32_t Set_FileSelector(falctx *ctx, uint32_t file_id) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(ctx->_low.Flash_Write32, "ctx->_low.Flash_Write32");
    FAL_CHECK(ctx->_low.Flash_Read32, "ctx->_low.Flash_Read32");
    FAL_CHECK(ctx->_low.Flash_Sector_Erase, "ctx->_low.Flash_Sector_Erase");
    FAL_CHECK(ctx->_low.flash_sector_size_bytes, "ctx->_low.flash_sector_size_bytes");
    FAL_CHECK(ctx->_low.low_context, "ctx->_low.low_context");
    FAL_file_state *file = &ctx->file;
    // Cleared before anything can fail: after a refused or failed selection, selected is 0 and
    // FileOperationExecute answers kStatusNoFileSelected, so the previous file cannot be used by
    // mistake.
    std::memset(file, 0, sizeof *file);
    if (file_id != FAL_PARTITION_TABLE_FILE_ID) {
        ZYPAF_PartitionRecord *record = nullptr;
        uint32_t st = ZYPAF_GetPartitionRecord(ctx, file_id, &record);
        if (st) {
            zyApiLog("Error on FAL call (%d) - ZYPAF_GetPartitionRecord(ctx, file_id, &record)\n", st);
            return st;
        }
        // The first write into a sector erases all of it: a partition must own whole sectors,
        // and a record pointing elsewhere is never used for a read or a write.
        char why[160];
        if (!ZYPAF_CheckPartitionRecord(ctx, record, why, sizeof why)) {
            zyApiLog("Fatal error: partition %u is not usable: %s\n", file_id, why);
            return FAL_STATUS_FILE_DAMAGED;
        }
        file->flash_memory_offset = record->base_offset;
        file->maximum_size = record->maximum_size;
        file->file_size = record->saved_data_size;
        file->flags = record->flags;
        // Its place is sound, so it can be written again; what it holds is not known.
        if (record->saved_data_size > record->maximum_size) {
            zyApiLog(
                "Fatal error: partition %u saved_data_size 0x%x is above its maximum_size 0x%x: its last write "
                "was cut or the size is wrong; it reads as damaged until written again\n",
                file_id, record->saved_data_size, record->maximum_size);
            // A size of 0 keeps a caller from sizing a transfer by the bad value, while the
            // damaged flag tells this file from an empty one. It can still be opened for writing.
            file->file_size = 0;
            file->damaged = 1;
        }
    } else {
        // The table has no record with flags of its own, so its right is checked here, at
        // selection, and its flags are set to 0 below.
        if (!(ctx->access_rights & FAL_RIGHTS_TABLE)) {
            zyApiLog("Fatal error: access to partition denied");
            return kStatusBadArgument;
        }
        file->flash_memory_offset = ctx->partition_table_offset;
        file->maximum_size = ctx->_low.flash_sector_size_bytes;
        // No stored length exists for the table, so it counts as one full sector, for reading and
        // for writing.
        file->file_size = ctx->_low.flash_sector_size_bytes;
        file->flags = 0;
    }
    file->offset = 0;
    file->maximum_access_length = FAL_MAX_ACCESS_LENGTH;
    file->access_length = FAL_MAX_ACCESS_LENGTH;
    file->selected = 1;
    // Forgets the last erase, so that the first write after a selection erases its sector even if
    // an earlier write had erased the same one.
    ctx->erase.sector_erased = 0;
    ctx->erase.sector_address = 0;
    file->selected_id = file_id;
    return 0;
}

uint32_t Get_FileSelector(falctx *ctx, uint32_t *file_id) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(file_id, "file_id");
    *file_id = ctx->file.selected_id;
    return 0;
}

uint32_t Set_FileOperationSelector(falctx *ctx, uint32_t operation) {
    FAL_CHECK(ctx, "ctx");
    ctx->file.operation = operation;
    return 0;
}

uint32_t Get_FileOperationSelector(falctx *ctx, uint32_t *operator_id) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(operator_id, "operator_id");
    *operator_id = ctx->file.operation;
    return 0;
}

// Copies the next portion into the access buffer and moves the offset on. A 70-byte file read with
// a length of 32 gives results of 32, 32, 6 and then 0; a result of 0 with status 0 is how the
// caller sees the end.
uint32_t readPortion(falctx *ctx) {
    FAL_file_state *file = &ctx->file;
    if (file->damaged) return FAL_STATUS_FILE_DAMAGED;
    // 64-bit so that a position set past the end can never wrap into a valid range.
    int64_t remaining = static_cast<int64_t>(file->file_size) - static_cast<int64_t>(file->offset);
    if (remaining < 1) {
        file->result = 0;
        return 0;
    }
    uint32_t wanted_size = static_cast<uint32_t>(remaining < file->access_length ? remaining : file->access_length);
    uint32_t st =
        ctx->_private.Read_Buffer_from_Flash(ctx, file->flash_memory_offset + file->offset, file->buffer, wanted_size);
    if (st) {
        zyApiLog(
            "Error on FAL call (%d) - ctx->_private.Read_Buffer_from_Flash(ctx, "
            "file->flash_memory_offset+file->offset, file->buffer, wanted_size)\n",
            st);
        return st;
    }
    // Moved after a successful read, so a failed portion can be asked for again at the same
    // offset.
    file->offset += wanted_size;
    file->result = wanted_size;
    return 0;
}

// Before the first byte of a file is replaced, the backup copy of the table is brought up to
// date and the file's size set to unknown in the table, so that a write cut at any word reads
// back as the old file (its backup or a table still saying empty) or as damaged, never as a
// whole file; closing the file stores its size.
uint32_t markTable(falctx *ctx) {
    FAL_file_state *file = &ctx->file;
    if (file->selected_id == FAL_PARTITION_TABLE_FILE_ID) {
        // A table that does not parse has nothing worth keeping.
        if (ZYPAF_ReadPartitionTable_XML(ctx) != 0) return 0;
        uint32_t st = ZYPAF_StoreBackupTable(ctx);
        if (st) zyApiLog("Error on FAL call (%d) - ZYPAF_StoreBackupTable(ctx)\n", st);
        return st;
    }
    ZYPAF_PartitionRecord *record = nullptr;
    uint32_t st = ZYPAF_GetPartitionRecord(ctx, file->selected_id, &record);
    if (st) {
        zyApiLog("Error on FAL call (%d) - ZYPAF_GetPartitionRecord(ctx, file->selected_id, &record)\n", st);
        return st;
    }
    // An empty file stays the old content if cut; an unknown size says so already.
    if (record->saved_data_size != 0 && record->saved_data_size <= record->maximum_size) {
        // The backup is stored while the record still holds the old size. In the other order, a
        // cut between the two steps would leave no copy of that size on flash.
        st = ZYPAF_StoreBackupTable(ctx);
        if (st) {
            zyApiLog("Error on FAL call (%d) - ZYPAF_StoreBackupTable(ctx)\n", st);
            return st;
        }
        record->saved_data_size = ZYPAF_SIZE_UNKNOWN;
        st = ZYPAF_StorePrimaryTable(ctx);
        if (st) {
            zyApiLog("Error on FAL call (%d) - ZYPAF_StorePrimaryTable(ctx)\n", st);
            return st;
        }
    }
    return 0;
}

// The table's writes leave the file's own erase record as it was.
uint32_t markWriteStarted(falctx *ctx) {
    if (ctx->file.write_started) return 0;
    // Storing the table erases sectors too and would overwrite this record. Without the restore, a
    // write that had already erased its sector could erase it a second time.
    const FAL_erase_record erase = ctx->erase;
    uint32_t st = markTable(ctx);
    ctx->erase = erase;
    // Set on success alone, so that after a failure the next write tries to mark the table again
    // before it touches the file's content.
    if (st == 0) ctx->file.write_started = 1;
    return st;
}

// Writes the access buffer at the current offset, cut to the room left in the partition. With a
// maximum of 100, an offset of 96 and a length of 32, 4 bytes are written and the result is 4; the
// next call gives 0 and still returns success, so callers must compare the result with what they
// asked for.
uint32_t writePortion(falctx *ctx) {
    FAL_file_state *file = &ctx->file;
    int64_t room = static_cast<int64_t>(file->maximum_size) - static_cast<int64_t>(file->offset);
    uint32_t wanted_size =
        room < 1 ? 0 : static_cast<uint32_t>(room < file->access_length ? room : file->access_length);
    // A full partition, or a length of 0, leaves the flash and the table as they are.
    if (wanted_size != 0) {
        uint32_t mark = markWriteStarted(ctx);
        if (mark) return mark;
        uint32_t st = ctx->_private.Write_Buffer_to_Flash(ctx, file->flash_memory_offset + file->offset, file->buffer,
                                                          wanted_size);
        if (st) {
            zyApiLog(
                "Error on FAL call (%d) - Write_Buffer_to_Flash(ctx, file->flash_memory_offset+file->offset, "
                "file->buffer, wanted_size)\n",
                st);
            return st;
        }
        file->offset += wanted_size;
    }
    file->result = wanted_size;
    return 0;
}

// Stores the file's new size and selects it again. The size is the offset at the time of closing,
// so opening for write and closing without a write stores 0, and an offset moved by hand changes
// the size.
uint32_t closeAfterWrite(falctx *ctx) {
    FAL_file_state *file = &ctx->file;
    uint32_t selected_id = file->selected_id;
    // Taken now because ZYPAF_WritePartitionTable sets the offset to 0 and points the file state
    // at the table.
    uint32_t written = file->offset;
    ZYPAF_PartitionRecord *record = nullptr;
    uint32_t st = ZYPAF_GetPartitionRecord(ctx, selected_id, &record);
    if (st) {
        zyApiLog("Error on FAL call (%d) - ZYPAF_GetPartitionRecord(ctx, file->selected_id, &record)\n", st);
        return st;
    }
    record->saved_data_size = written;
    st = ZYPAF_WritePartitionTable(ctx);
    if (st) {
        zyApiLog("Error on FAL call (%d) - ZYPAF_WritePartitionTable(ctx)\n", st);
        // The file state points at the table area now: nothing may use it.
        std::memset(file, 0, sizeof *file);
        return st;
    }
    // Brings back the partition's own address and the new size. It also clears the open mode and
    // the operation, which the caller must set again before the next open.
    st = ctx->_up.Set_FileSelector(ctx, selected_id);
    if (st) {
        zyApiLog("Error on FAL call (%d) - FAL_ZYPAF_Set_FileSelector(ctx, file->selected_id)\n", st);
        return st;
    }
    return 0;
}

// Runs the operation chosen earlier, after checking that the file is selected, open and in the
// matching mode. The access length, offset and buffer must be in place beforehand; for a transfer,
// the byte count is left in ctx->file.result.
uint32_t FileOperationExecute(falctx *ctx) {
    FAL_CHECK(ctx, "ctx");
    FAL_file_state *file = &ctx->file;
    switch (file->operation) {
    case FAL_file_oper_open:
        if (!file->selected) return kStatusNoFileSelected;
        if (file->open) return kStatusAlreadyOpen;
        // Refused for reading only: writing a damaged file anew is the way to make it usable
        // again.
        if (file->damaged && file->open_mode == FAL_file_mode_read) return FAL_STATUS_FILE_DAMAGED;
        file->open = 1;
        file->offset = 0;
        file->write_started = 0;
        return 0;
    case FAL_file_oper_close:
        if (!file->selected) return kStatusNoFileSelected;
        if (!file->open) return kStatusCloseNotOpen;
        // Cleared before the size is stored, so if that fails the file is closed all the same and
        // a second close returns kStatusCloseNotOpen.
        file->open = 0;
        // The table file has no record whose size could be updated, so its close ends here.
        if (file->open_mode == FAL_file_mode_write && file->selected_id != FAL_PARTITION_TABLE_FILE_ID)
            return closeAfterWrite(ctx);
        return 0;
    case FAL_file_oper_read:
        if (!file->selected) return kStatusNoFileSelected;
        if (!file->open) return kStatusNotOpen;
        if (file->open_mode != FAL_file_mode_read) return kStatusBadOpenMode;
        return readPortion(ctx);
    case FAL_file_oper_write:
        if (!file->selected) return kStatusNoFileSelected;
        if (!file->open) return kStatusNotOpen;
        if (file->open_mode != FAL_file_mode_write) return kStatusBadOpenMode;
        // All bits in the flags must be granted: flags 0x1 with rights 0x2 is denied, and flags of
        // 0 let any key write. Reading does not check the flags.
        if ((ctx->access_rights & file->flags) != file->flags) return kStatusAccessDenied;
        return writePortion(ctx);
    default: return kStatusNotImplemented;
    }
}

uint32_t Set_FileOpenMode(falctx *ctx, uint32_t mode) {
    FAL_CHECK(ctx, "ctx");
    if (mode != FAL_file_mode_read && mode != FAL_file_mode_write) return kStatusBadOpenMode;
    ctx->file.open_mode = mode;
    return 0;
}

uint32_t Get_FileOpenMode(falctx *ctx, uint32_t *open_mode_id) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(open_mode_id, "open_mode_id");
    *open_mode_id = ctx->file.open_mode;
    return 0;
}

// Fills the buffer for the next write but does not set how much is written; that is the access
// length. Before a file is selected the maximum is 0, so any size above 0 is refused.
uint32_t Set_FileAccessBuffer(falctx *ctx, const uint8_t *first_byte, uint32_t size) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(first_byte, "first_byte");
    if (size > ctx->file.maximum_access_length) return kStatusAccessTooLong;
    std::memcpy(ctx->file.buffer, first_byte, size);
    return 0;
}

uint32_t Get_FileAccessBuffer(falctx *ctx, uint8_t *first_byte, uint32_t *size) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(first_byte, "first_byte");
    FAL_CHECK(size, "size");
    // Limited by the access length and not by the last result. After a final portion of 6 bytes
    // with a length of 32, up to 32 bytes are copied and the rest are left from before;
    // Get_FileOperationResult tells how many are new.
    uint32_t n = *size < ctx->file.access_length ? *size : ctx->file.access_length;
    std::memcpy(first_byte, ctx->file.buffer, n);
    *size = n;
    return 0;
}

// Takes any value, since readPortion and writePortion treat a position past the end as nothing to
// transfer. Opening sets the offset back to 0, so it has to be set after the open.
uint32_t Set_FileAccessOffset(falctx *ctx, uint32_t offset) {
    FAL_CHECK(ctx, "ctx");
    ctx->file.offset = offset;
    return 0;
}

uint32_t Get_FileAccessOffset(falctx *ctx, uint32_t *offset) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(offset, "offset");
    *offset = ctx->file.offset;
    return 0;
}

// A portion never exceeds the 32-byte access buffer: longer lengths are refused.
uint32_t Set_FileAccessLength(falctx *ctx, uint32_t length) {
    FAL_CHECK(ctx, "ctx");
    if (length > FAL_MAX_ACCESS_LENGTH) return kStatusAccessTooLong;
    // Lasts until the next selection, which puts it back to 32.
    ctx->file.access_length = length;
    return 0;
}

uint32_t Get_FileAccessLength(falctx *ctx, uint32_t *length) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(length, "length");
    *length = ctx->file.access_length;
    return 0;
}

uint32_t Get_FileAccessLength_Max(falctx *ctx, uint32_t *length) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(length, "length");
    *length = ctx->file.maximum_access_length;
    return 0;
}

uint32_t Get_FileOperationStatus(falctx *ctx, uint32_t *status) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(status, "status");
    *status = ctx->file.status;
    return 0;
}

uint32_t Get_FileOperationResult(falctx *ctx, uint32_t *result) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(result, "result");
    *result = ctx->file.result;
    return 0;
}

uint32_t Get_FileSize(falctx *ctx, uint32_t *file_bytes) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(file_bytes, "file_bytes");
    *file_bytes = ctx->file.file_size;
    // The size is filled in either way: a damaged file gives 0 together with the error, an empty
    // one 0 with success.
    return ctx->file.damaged ? FAL_STATUS_FILE_DAMAGED : 0;
}

uint32_t Free(falctx *ctx) {
    FAL_CHECK(ctx, "ctx");
    std::free(ctx->partition_table);
    // Lets Free or Init run again without freeing the table twice. The context itself stays the
    // caller's.
    ctx->partition_table = nullptr;
    return 0;
}

uint32_t Set_PartitionTableOffset(falctx *ctx, uint32_t address) {
    FAL_CHECK(ctx, "ctx");
    ctx->partition_table_offset = address;
    return 0;
}

// Overwrites the pointer, so the caller must have released any earlier table. The zeroed memory
// starts with a count of 0, which means no partitions.
uint32_t allocateTable(falctx *ctx) {
    ctx->partition_table = static_cast<ZYPAF_PartitionTable *>(std::calloc(1, sizeof(ZYPAF_PartitionTable)));
    FAL_CHECK(ctx->partition_table, "ctx->partition_table");
    return 0;
}

// Resets the layer state but keeps the operation tables, the flash binding and the table
// address, so that calling it through ctx->_up leaves a usable context.
uint32_t Init(falctx *ctx) {
    FAL_CHECK(ctx, "ctx");
    std::free(ctx->partition_table);
    ctx->partition_table = nullptr;
    std::memset(&ctx->erase, 0, sizeof ctx->erase);
    // The access key has to be given again after this, and so has the progress callback.
    ctx->access_rights = 0;
    std::memset(&ctx->file, 0, sizeof ctx->file);
    ctx->progress_callback = nullptr;
    ctx->progress_last_percent = 0;
    return allocateTable(ctx);
}

}  // namespace

// Meant for a context that holds nothing yet: all of it is zeroed without freeing a table. It must
// come before the flash binding, sector size and table address are set, because it wipes them.
uint32_t FAL_ZYPAF_Init(falctx *ctx) {
    FAL_CHECK(ctx, "ctx");
    std::memset(ctx, 0, sizeof *ctx);
    // Filled by position, so the order must match the members of FAL_up. Functions with the same
    // signature could be swapped without a compile error.
    ctx->_up = FAL_up{Set_FileAccessKey,
                      Set_FileSelector,
                      Get_FileSelector,
                      Set_FileOperationSelector,
                      Get_FileOperationSelector,
                      FileOperationExecute,
                      Set_FileOpenMode,
                      Get_FileOpenMode,
                      Set_FileAccessBuffer,
                      Get_FileAccessBuffer,
                      Set_FileAccessOffset,
                      Get_FileAccessOffset,
                      Set_FileAccessLength,
                      Get_FileAccessLength,
                      Get_FileAccessLength_Max,
                      Get_FileOperationStatus,
                      Get_FileOperationResult,
                      Get_FileSize,
                      Init,
                      Free,
                      Set_PartitionTableOffset};
    ctx->_private = FAL_private{Read_Buffer_from_Flash, Write_Buffer_to_Flash};
    ctx->backup_table_offset = ZYPAF_BACKUP_TABLE_OFFSET;
    return allocateTable(ctx);
}

uint32_t FAL_ZYPAF_Set_LowContext(falctx *ctx, salctx *low_context) {
    FAL_CHECK(ctx, "ctx");
    ctx->_low.low_context = low_context;
    return 0;
}

// Must be a power of two for the mask in eraseSectorOf; it is also the size given to the partition
// table file.
uint32_t FAL_ZYPAF_Set_FlashSectorSize(falctx *ctx, uint32_t bytes) {
    FAL_CHECK(ctx, "ctx");
    ctx->_low.flash_sector_size_bytes = bytes;
    return 0;
}

// Reads the table again on each call, so a change made to a record is lost unless it is stored
// before the next lookup. Pointers from earlier calls point into the same table.
uint32_t ZYPAF_GetPartitionRecord(falctx *ctx, uint32_t id, ZYPAF_PartitionRecord **part) {
    FAL_CHECK(ctx, "ctx");
    FAL_CHECK(ctx->partition_table, "ctx->partition_table");
    FAL_CHECK(part, "part");
    uint32_t st = ZYPAF_ReadPartitionTable_XML(ctx);
    if (st) {
        zyApiLog("Error on FAL call (%d) - ZYPAF_ReadPartitionTable_XML(ctx)\n", st);
        return st;
    }
    ZYPAF_PartitionTable *table = ctx->partition_table;
    // The count comes from the table that was read, so the second bound stops the search at the
    // largest number of partitions.
    for (uint32_t i = 0; i < table->count && i < ZYPAF_MAX_PARTITIONS; ++i) {
        if (table->records[i].id == id) {
            *part = &table->records[i];
            return 0;
        }
    }
    return kStatusFileNotFound;
}

// Turns the file state towards the table area and forgets the last erase, so that the table's
// sector is erased afresh before it is rewritten. The selected file must be selected again
// afterwards, as closeAfterWrite does.
uint32_t ZYPAF_WritePartitionTable(falctx *ctx) {
    FAL_CHECK(ctx, "ctx");
    ctx->erase.sector_erased = 0;
    ctx->erase.sector_address = 0;
    ctx->file.offset = 0;
    ctx->file.flash_memory_offset = ctx->partition_table_offset;
    return ZYPAF_WritePartitionTable_XML(ctx);
}

uint32_t FAL_Set_ProgressCallback(falctx *ctx, FAL_ProgressCallback callback) {
    FAL_CHECK(ctx, "ctx");
    ctx->progress_callback = callback;
    return 0;
}

uint32_t FAL_Clear_ProgressCallback(falctx *ctx) {
    FAL_CHECK(ctx, "ctx");
    ctx->progress_callback = nullptr;
    return 0;
}
