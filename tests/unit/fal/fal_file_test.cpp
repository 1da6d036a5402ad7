/*
 * Drives the file layer against a flash held in memory that records each erase and word write, so
 * the tests check status codes and also what reached the flash and in which order. A file is
 * selected by id, which reads the partition table from flash, then given a mode and opened; reads
 * and writes move at most one access length per execute, and closing after a write stores the new
 * size in the table. The whole-buffer helpers run that sequence on the selected file. Position,
 * selection and access rights live in one context shared by the calls, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeFlash.h"

namespace {

constexpr uint32_t kTable = FLASH_PARTITION_TABLE_OFFSET;
constexpr uint32_t kBase = 0x100000;
constexpr uint32_t kBackup = ZYPAF_BACKUP_TABLE_OFFSET;

// Files: 1 open (64 KiB), 2 protected (flags 0x1), 3 large (3 sectors), 4 small (8 bytes), 5 empty.
std::string defaultTable() {
    // Only file 1 starts with content, 10 bytes, so its size shows as 0xa in the stored text. File
    // 4 holds 8 bytes, less than one 32-byte access, which lets a single write run into the end of
    // the partition.
    return tableXml(partitionXml("open", 1, kBase, 10, 0x10000, 0) +
                    partitionXml("protected", 2, kBase + 0x10000, 0, 0x10000, 0x1) +
                    partitionXml("large", 3, kBase + 0x20000, 0, 0x30000, 0) +
                    partitionXml("small", 4, kBase + 0x50000, 0, 8, 0) +
                    partitionXml("empty", 5, kBase + 0x60000, 0, 0x10000, 0));
}

// Each test gets a new fixture and with it a new flash and context, so keys, selections and
// recorded writes do not carry over.
class FalFile : public ::testing::Test {
protected:
    // Only the primary copy is filled in. The backup gets its first contents when a test closes a
    // written file.
    void SetUp() override { t.flash.put(kTable, defaultTable()); }
    // Returns the status of the execution alone, so an unknown operation number shows up as the 26
    // that executing it gives.
    uint32_t exec(uint32_t op) {
        f()._up.Set_FileOperationSelector(&f(), op);
        return f()._up.FileOperationExecute(&f());
    }
    // Stops at a failed selection, so the caller sees why it failed and not the 202 that opening
    // without a file would give.
    uint32_t open(uint32_t id, uint32_t mode) {
        uint32_t st = f()._up.Set_FileSelector(&f(), id);
        if (st) return st;
        f()._up.Set_FileOpenMode(&f(), mode);
        return exec(FAL_file_oper_open);
    }
    falctx &f() { return t.fal; }
    FalOnFakeFlash t;
};

TEST_F(FalFile, UnknownIdThenExecuteWithoutSelection) {
    LogCapture log;
    EXPECT_EQ(f()._up.Set_FileSelector(&f(), 77), 200u);
    EXPECT_TRUE(log.has("Error on FAL call (200) - ZYPAF_GetPartitionRecord(ctx, file_id, &record)\n"));
    EXPECT_EQ(exec(FAL_file_oper_open), 202u);
    // Starting at 1 makes a getter that leaves its output alone visible: the sum is 0 only if all
    // three wrote 0.
    uint32_t id = 1, len = 1, max = 1;
    f()._up.Get_FileSelector(&f(), &id);
    f()._up.Get_FileAccessLength(&f(), &len);
    f()._up.Get_FileAccessLength_Max(&f(), &max);
    EXPECT_EQ(id + len + max, 0u);
}

TEST_F(FalFile, SelectionTakesTheRecord) {
    ASSERT_EQ(f()._up.Set_FileSelector(&f(), 1), 0u);
    uint32_t v = 0;
    f()._up.Get_FileSize(&f(), &v);
    EXPECT_EQ(v, 10u);
    f()._up.Get_FileAccessLength_Max(&f(), &v);
    // With no length set, one access moves up to 32 bytes, the largest allowed here.
    EXPECT_EQ(v, 32u);
    f()._up.Get_FileSelector(&f(), &v);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(f().file.flash_memory_offset, kBase);
}

TEST_F(FalFile, TableFileNeedsTheFullKey) {
    LogCapture log;
    EXPECT_EQ(f()._up.Set_FileSelector(&f(), FAL_PARTITION_TABLE_FILE_ID), 11u);
    EXPECT_TRUE(log.has("Fatal error: access to partition denied"));
    EXPECT_EQ(f()._up.Set_FileAccessKey(&f(), ZY_FAL_ACCESS_KEY_USER), 0u);
    // The user key is accepted but does not open the table file; only the full key does.
    EXPECT_EQ(f()._up.Set_FileSelector(&f(), FAL_PARTITION_TABLE_FILE_ID), 11u);
    EXPECT_EQ(f()._up.Set_FileAccessKey(&f(), ZY_FAL_ACCESS_KEY_FULL), 0u);
    ASSERT_EQ(f()._up.Set_FileSelector(&f(), FAL_PARTITION_TABLE_FILE_ID), 0u);
    uint32_t size = 0;
    f()._up.Get_FileSize(&f(), &size);
    // The table file is the whole sector and not just its text, so the comparison below takes only
    // the leading part that the text fills.
    EXPECT_EQ(size, FakeFlash::kSector);
    std::vector<uint8_t> raw(FakeFlash::kSector);
    ASSERT_EQ(FAL_ReadSelectedFileToBuffer(&f(), raw.data(), static_cast<uint32_t>(raw.size())), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(raw.data()), defaultTable().size()), defaultTable());
}

// The cases run in order on one context. A valid key replaces the rights instead of adding to
// them: 0x2 becomes 0x1, not 0x3. A refused key leaves the rights as they were, so both bad keys
// still show the 0x1F of the case before.
TEST_F(FalFile, KeysAndTheirRights) {
    struct Case {
        uint32_t key;
        uint32_t status;
        uint32_t rights;
    } cases[] = {
        {ZY_FAL_ACCESS_KEY_USER, 0, 0x2},
        {ZY_FAL_ACCESS_KEY_PROTECTED, 0, 0x1},
        {ZY_FAL_ACCESS_KEY_FULL, 0, 0x1F},
        {ZY_FAL_ACCESS_KEY_FULL ^ 1u, 208, 0x1F},
        {0, 208, 0x1F},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(f()._up.Set_FileAccessKey(&f(), c.key), c.status);
        EXPECT_EQ(f().access_rights, c.rights);
    }
}

TEST_F(FalFile, ReadingAtTheEnd) {
    t.flash.put(kBase, "0123456789");
    ASSERT_EQ(open(1, FAL_file_mode_read), 0u);
    ASSERT_EQ(exec(FAL_file_oper_read), 0u);
    uint32_t result = 0;
    f()._up.Get_FileOperationResult(&f(), &result);
    // The file has 10 bytes and the access length is 32, so the read is cut to 10. The result is
    // the only place where the caller learns how many bytes of the buffer count.
    EXPECT_EQ(result, 10u);
    uint8_t out[32] = {};
    uint32_t size = sizeof out;
    f()._up.Get_FileAccessBuffer(&f(), out, &size);
    EXPECT_EQ(size, 32u);  // the access length, whatever was read
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 10), "0123456789");
    // Reading at the end is no error: the status stays 0 and the result of 0 marks the end, which
    // is how a read loop stops.
    EXPECT_EQ(exec(FAL_file_oper_read), 0u);
    f()._up.Get_FileOperationResult(&f(), &result);
    EXPECT_EQ(result, 0u);
    // A position set far past the end is the end too.
    f()._up.Set_FileAccessOffset(&f(), 0xFFFFFFF0u);
    EXPECT_EQ(exec(FAL_file_oper_read), 0u);
    f()._up.Get_FileOperationResult(&f(), &result);
    EXPECT_EQ(result, 0u);
}

TEST_F(FalFile, WholeReadOfAnEmptyFileMovesNothing) {
    ASSERT_EQ(f()._up.Set_FileSelector(&f(), 5), 0u);
    // Counted after the selection, because the selection itself reads the table from flash.
    uint32_t reads_before = t.flash.reads;
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(FAL_ReadSelectedFileToBuffer(&f(), out, sizeof out), 0u);
    EXPECT_EQ(t.flash.reads, reads_before);
    EXPECT_EQ(out[0], 9);
    EXPECT_FALSE(f().file.open);
}

TEST_F(FalFile, WholeReadStopsAtTheBufferEnd) {
    t.flash.put(kBase, "0123456789");
    ASSERT_EQ(f()._up.Set_FileSelector(&f(), 1), 0u);
    // One byte longer than the size passed in and zeroed, so the string comparison also fails if a
    // seventh byte is written.
    char out[7] = {};
    EXPECT_EQ(FAL_ReadSelectedFileToBuffer(&f(), reinterpret_cast<uint8_t *>(out), 6), 0u);
    EXPECT_STREQ(out, "012345");
}

TEST_F(FalFile, FiveByteWriteProgramsTwoWords) {
    constexpr uint32_t kEmpty = kBase + 0x60000;
    // This first selection happens before the records are cleared; open() selects the file once
    // more.
    ASSERT_EQ(f()._up.Set_FileSelector(&f(), 5), 0u);
    t.flash.writes.clear();
    t.flash.erases.clear();
    const uint8_t data[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(open(5, FAL_file_mode_write), 0u);
    ASSERT_EQ(f()._up.Set_FileAccessBuffer(&f(), data, 5), 0u);
    ASSERT_EQ(f()._up.Set_FileAccessLength(&f(), 5), 0u);
    ASSERT_EQ(exec(FAL_file_oper_write), 0u);
    ASSERT_EQ(t.flash.writes.size(), 2u);
    // Bytes are packed into words with the lowest address in the lowest byte, so 11 22 33 44
    // becomes 0x44332211. The fifth byte fills a word alone, with zeros above it.
    EXPECT_EQ(t.flash.writes[0], std::make_pair(kEmpty, 0x44332211u));
    EXPECT_EQ(t.flash.writes[1], std::make_pair(kEmpty + 4, 0x00000055u));
    // The file was empty, so opening and writing it leave the table alone; only a file with
    // content has its table entry changed before its data.
    EXPECT_EQ(t.flash.erases, std::vector<uint32_t>{kEmpty});
    uint32_t result = 0;
    f()._up.Get_FileOperationResult(&f(), &result);
    // The result counts the caller's 5 bytes, not the 8 that were programmed.
    EXPECT_EQ(result, 5u);
}

TEST_F(FalFile, SizeIsStoredAtCloseInTheFlashTable) {
    ASSERT_EQ(f()._up.Set_FileSelector(&f(), 1), 0u);
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    // 100 bytes go out as three accesses of 32 and one of 4, with the size stored once at the
    // close.
    ASSERT_EQ(FAL_WriteBufferToSelectedFile(&f(), data.data(), 100), 0u);
    uint32_t size = 0;
    f()._up.Get_FileSize(&f(), &size);
    EXPECT_EQ(size, 100u);
    // Only the one record's size changed in the stored text.
    std::string expected = defaultTable();
    std::string old_line = "<saved_data_size>0xa</saved_data_size>";
    // 0xa was the size before, 10 bytes; 100 is 0x64. Everything else in the table text must stay
    // as it was.
    expected.replace(expected.find(old_line), old_line.size(), "<saved_data_size>0x64</saved_data_size>");
    EXPECT_EQ(t.flash.text(kTable), expected);
    EXPECT_EQ(std::memcmp(&t.flash.bytes[kBase], data.data(), 100), 0);
    std::vector<uint8_t> back(100);
    ASSERT_EQ(FAL_ReadSelectedFileToBuffer(&f(), back.data(), 100), 0u);
    EXPECT_EQ(back, data);
}

TEST_F(FalFile, BufferLargerThanTheFileIsRefusedWithNothingWritten) {
    ASSERT_EQ(f()._up.Set_FileSelector(&f(), 4), 0u);
    t.flash.writes.clear();
    t.flash.erases.clear();
    LogCapture log;
    // One byte more than the 8 that file 4 can hold. The size is checked before the file is
    // opened, so there is no erase, no table change and no file left open.
    const uint8_t data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(FAL_WriteBufferToSelectedFile(&f(), data, 9), 201u);
    EXPECT_TRUE(t.flash.writes.empty());
    EXPECT_TRUE(t.flash.erases.empty());
    EXPECT_FALSE(f().file.open);
    EXPECT_EQ(t.flash.text(kTable), defaultTable());
    EXPECT_EQ(log.lines.size(), 1u);
    // Exactly the maximum fits.
    EXPECT_EQ(FAL_WriteBufferToSelectedFile(&f(), data, 8), 0u);
    uint32_t size = 0;
    f()._up.Get_FileSize(&f(), &size);
    EXPECT_EQ(size, 8u);
}

TEST_F(FalFile, FullPartitionTakesNoMoreData) {
    ASSERT_EQ(open(4, FAL_file_mode_write), 0u);
    const uint8_t data[32] = {};
    f()._up.Set_FileAccessBuffer(&f(), data, 32);
    ASSERT_EQ(exec(FAL_file_oper_write), 0u);
    uint32_t result = 0;
    f()._up.Get_FileOperationResult(&f(), &result);
    // 32 bytes were offered and 8 fit. A write cut short still returns 0, so a caller has to look
    // at the result to learn how much was stored.
    EXPECT_EQ(result, 8u);
    ASSERT_EQ(exec(FAL_file_oper_write), 0u);
    f()._up.Get_FileOperationResult(&f(), &result);
    // Once the partition is full, further writes succeed with a result of 0.
    EXPECT_EQ(result, 0u);
}

TEST_F(FalFile, WriteRights) {
    struct Case {
        uint32_t key;  // 0: none given
        uint32_t status;
    } cases[] = {
        {0, 209}, {ZY_FAL_ACCESS_KEY_USER, 209}, {ZY_FAL_ACCESS_KEY_PROTECTED, 0}, {ZY_FAL_ACCESS_KEY_FULL, 0}};
    for (const Case &c : cases) {
        // A new context for every case, because the rights given by one key would stay in force
        // for the next.
        FalOnFakeFlash fresh;
        fresh.flash.put(kTable, defaultTable());
        if (c.key) {
            ASSERT_EQ(fresh.fal._up.Set_FileAccessKey(&fresh.fal, c.key), 0u);
        }
        // Selecting and opening the protected file for writing succeed with or without the key.
        // The rights are checked at the write, where the file's flag 0x1 is met by 0x1 and 0x1F
        // but not by 0x2.
        ASSERT_EQ(fresh.fal._up.Set_FileSelector(&fresh.fal, 2), 0u);
        fresh.fal._up.Set_FileOpenMode(&fresh.fal, FAL_file_mode_write);
        fresh.fal._up.Set_FileOperationSelector(&fresh.fal, FAL_file_oper_open);
        ASSERT_EQ(fresh.fal._up.FileOperationExecute(&fresh.fal), 0u);
        fresh.fal._up.Set_FileOperationSelector(&fresh.fal, FAL_file_oper_write);
        EXPECT_EQ(fresh.fal._up.FileOperationExecute(&fresh.fal), c.status) << std::hex << c.key;
        // The flash was written exactly when the status is 0, so a refusal comes before any
        // programming.
        EXPECT_EQ(fresh.flash.writes.empty(), c.status != 0);
    }
}

TEST_F(FalFile, OrderOfOperationsAndRefusals) {
    // The mode is checked even with no file selected.
    EXPECT_EQ(f()._up.Set_FileOpenMode(&f(), 0), 205u);
    EXPECT_EQ(f()._up.Set_FileOpenMode(&f(), 3), 205u);
    ASSERT_EQ(f()._up.Set_FileSelector(&f(), 1), 0u);
    uint8_t big[33] = {};
    EXPECT_EQ(f()._up.Set_FileAccessBuffer(&f(), big, 33), 201u);
    EXPECT_EQ(f()._up.Set_FileAccessBuffer(&f(), big, 32), 0u);
    EXPECT_EQ(f()._up.Set_FileAccessLength(&f(), 33), 201u);
    uint32_t len = 0;
    f()._up.Get_FileAccessLength(&f(), &len);
    // A refused length is not stored; the old one stays.
    EXPECT_EQ(len, 32u);
    // Without an open file, closing gives 204 while reading and writing give 207.
    EXPECT_EQ(exec(FAL_file_oper_close), 204u);
    EXPECT_EQ(exec(FAL_file_oper_read), 207u);
    EXPECT_EQ(exec(FAL_file_oper_write), 207u);
    EXPECT_EQ(exec(9), 26u);
    f()._up.Set_FileOpenMode(&f(), FAL_file_mode_read);
    EXPECT_EQ(exec(FAL_file_oper_open), 0u);
    EXPECT_EQ(exec(FAL_file_oper_open), 203u);
    EXPECT_EQ(exec(FAL_file_oper_write), 205u);
    // The mode can be changed while the file is open, and each read or write checks the current
    // one, not the one it was opened with. After this change the file refuses reads.
    f()._up.Set_FileOpenMode(&f(), FAL_file_mode_write);
    EXPECT_EQ(exec(FAL_file_oper_read), 205u);
}

TEST_F(FalFile, NullArgumentsAndMissingFlashOperations) {
    LogCapture log;
    EXPECT_EQ(f()._up.Get_FileSize(&f(), nullptr), 11u);
    EXPECT_TRUE(
        log.has("Fatal error: value (file_bytes) is zero in:Layers\\FAL\\FAL_ZY_Flash_Files_As_Fixed_Partitions:"));
    EXPECT_EQ(f()._up.FileOperationExecute(nullptr), 11u);
    EXPECT_EQ(FAL_ZYPAF_Init(nullptr), 11u);
    // The flash functions and the sector size are checked when a file is selected, before they are
    // used. The pointer is put back below so that the second check sees only the missing sector
    // size.
    f()._low.Flash_Read32 = nullptr;
    EXPECT_EQ(f()._up.Set_FileSelector(&f(), 1), 11u);
    EXPECT_TRUE(log.has("Fatal error: value (ctx->_low.Flash_Read32) is zero"));
    f()._low.Flash_Read32 = fakeRead32;
    f()._low.flash_sector_size_bytes = 0;
    EXPECT_EQ(f()._up.Set_FileSelector(&f(), 1), 11u);
    EXPECT_TRUE(log.has("Fatal error: value (ctx->_low.flash_sector_size_bytes) is zero"));
}

TEST_F(FalFile, OneErasePerSectorCrossedAndAgainAfterReselecting) {
    ASSERT_EQ(f()._up.Set_FileSelector(&f(), 3), 0u);
    std::vector<uint8_t> data(0x10000 + 100, 0xA5);
    t.flash.erases.clear();
    ASSERT_EQ(FAL_WriteBufferToSelectedFile(&f(), data.data(), static_cast<uint32_t>(data.size())), 0u);
    // An empty file: two file sectors, then the table's backup and primary copies for the size.
    EXPECT_EQ(t.flash.erases, (std::vector<uint32_t>{kBase + 0x20000, kBase + 0x30000, kBackup, kTable}));
    t.flash.erases.clear();
    // A file with content: first the table says its size is unknown (the backup holds the old table).
    ASSERT_EQ(FAL_WriteBufferToSelectedFile(&f(), data.data(), 10), 0u);
    // Before old content is erased, the primary copy alone is rewritten to mark the size unknown.
    // An interruption after that leaves a file known to be damaged, not one with an old size and
    // new bytes.
    EXPECT_EQ(t.flash.erases, (std::vector<uint32_t>{kTable, kBase + 0x20000, kBackup, kTable}));
}

TEST_F(FalFile, WordAcrossASectorBoundaryErasesBeforeProgramming) {
    ASSERT_EQ(open(3, FAL_file_mode_write), 0u);
    const uint8_t four[4] = {0x3C, 0x3C, 0x3C, 0x3C};
    f()._up.Set_FileAccessLength(&f(), 4);
    f()._up.Set_FileAccessBuffer(&f(), four, 4);
    // From position 2 on, one word covers the last two bytes of a sector and the first two of the next.
    f()._up.Set_FileAccessOffset(&f(), 2);
    // 0x10010 bytes in steps of 4, which takes the data a few words into the second sector.
    for (uint32_t done = 0; done < 0x10010; done += 4) ASSERT_EQ(exec(FAL_file_oper_write), 0u);
    EXPECT_EQ(t.flash.erases, (std::vector<uint32_t>{kBase + 0x20000, kBase + 0x30000}));
    for (uint32_t i = 2; i < 0x10012; ++i) ASSERT_EQ(t.flash.bytes[kBase + 0x20000 + i], 0x3C) << i;
}

TEST_F(FalFile, MisalignedPartitionIsRefused) {
    t.flash.erases.clear();
    // The base is 0x100 past a sector start. Erasing works on whole sectors, so writing this file
    // would also clear the 0x100 bytes before it; the selection is refused so that no erase can
    // follow.
    t.flash.putSector(kTable, tableXml(partitionXml("bad", 1, kBase + 0x100, 0, 0x1000, 0)));
    LogCapture log;
    EXPECT_EQ(f()._up.Set_FileSelector(&f(), 1), 206u);
    EXPECT_TRUE(log.has("Fatal error: partition 1 is not usable: base_offset 0x100100 is not aligned"));
    EXPECT_FALSE(f().file.selected);
    EXPECT_EQ(exec(FAL_file_oper_open), 202u);
    EXPECT_TRUE(t.flash.erases.empty());
}

TEST_F(FalFile, ProgressIsReportedOnChange) {
    // Static because the callback is a plain function pointer and its lambda can capture nothing.
    // It outlives the test, hence the clear before use.
    static std::vector<uint32_t> seen;
    seen.clear();
    FAL_Set_ProgressCallback(&f(), [](falctx *, uint32_t percent) { seen.push_back(percent); });
    ASSERT_EQ(f()._up.Set_FileSelector(&f(), 1), 0u);
    std::vector<uint8_t> data(64, 1);
    ASSERT_EQ(FAL_WriteBufferToSelectedFile(&f(), data.data(), 64), 0u);
    // 64 bytes take two accesses of 32, so the callback hears 50 and then 100.
    EXPECT_EQ(seen, (std::vector<uint32_t>{50, 100}));
    // Kept from one transfer to the next: 100 again is no change.
    seen.clear();
    // A single access goes straight to 100, the value last reported, so the callback is not called
    // at all.
    ASSERT_EQ(FAL_WriteBufferToSelectedFile(&f(), data.data(), 32), 0u);
    EXPECT_TRUE(seen.empty());
    FAL_Clear_ProgressCallback(&f());
    ASSERT_EQ(FAL_WriteBufferToSelectedFile(&f(), data.data(), 16), 0u);
    EXPECT_TRUE(seen.empty());
}

TEST_F(FalFile, FailedTableWriteAtCloseLeavesNoFileSelected) {
    ASSERT_EQ(open(1, FAL_file_mode_write), 0u);
    const uint8_t data[4] = {1, 2, 3, 4};
    f()._up.Set_FileAccessBuffer(&f(), data, 4);
    f()._up.Set_FileAccessLength(&f(), 4);
    ASSERT_EQ(exec(FAL_file_oper_write), 0u);
    // Set to the number of words written so far: the data is already in flash, and the next word
    // programmed, which belongs to the table, is the first to fail.
    t.flash.fail_writes_from = static_cast<uint32_t>(t.flash.writes.size());
    LogCapture log;
    EXPECT_EQ(exec(FAL_file_oper_close), 43u);
    EXPECT_TRUE(log.has("Error on FAL call (43) - ZYPAF_WritePartitionTable(ctx)\n"));
    // After a failed table write the selection is dropped, so the next write gives 202 and the
    // file has to be selected again, which reads the table from flash anew.
    EXPECT_FALSE(f().file.selected);
    EXPECT_EQ(exec(FAL_file_oper_write), 202u);
}

TEST_F(FalFile, FlashReadFailureIsPassedUp) {
    ASSERT_EQ(open(1, FAL_file_mode_read), 0u);
    t.flash.fail_reads = 1;
    LogCapture log;
    EXPECT_EQ(exec(FAL_file_oper_read), 43u);
    // Each level that passes the failure up adds its own line, lowest first, with the status 43
    // unchanged.
    EXPECT_TRUE(log.has("Error on FAL call (43) - ctx->_low.Flash_Read32(ctx->_low.low_context, addr, &cache)\n"));
    EXPECT_TRUE(log.has("Error on FAL call (43) - ctx->_private.Read_Buffer_from_Flash("));
    // An unreadable table fails the selection.
    EXPECT_EQ(f()._up.Set_FileSelector(&f(), 1), 11u);
}

TEST_F(FalFile, InitThroughTheLiveTableKeepsTheTables) {
    ASSERT_EQ(f()._up.Set_FileAccessKey(&f(), ZY_FAL_ACCESS_KEY_FULL), 0u);
    ASSERT_EQ(f()._up.Set_FileSelector(&f(), 1), 0u);
    // Init is called through the very function table that it fills in again. It must keep the
    // allocated partition table and leave the pointers usable while it clears rights, selection
    // and record count.
    ASSERT_EQ(f()._up.Init(&f()), 0u);
    EXPECT_EQ(f().access_rights, 0u);
    EXPECT_FALSE(f().file.selected);
    ASSERT_NE(f().partition_table, nullptr);
    EXPECT_EQ(f().partition_table->count, 0u);
    ASSERT_NE(f()._up.Set_FileSelector, nullptr);
    // No separate reload is needed after Init, since selecting a file reads the table.
    EXPECT_EQ(f()._up.Set_FileSelector(&f(), 1), 0u);
}

TEST_F(FalFile, FreeReleasesTheTableAndLookupsFail) {
    EXPECT_EQ(f()._up.Free(&f()), 0u);
    EXPECT_EQ(f().partition_table, nullptr);
    // Freeing twice is allowed: the first call sets the pointer to null and the second finds
    // nothing to release.
    EXPECT_EQ(f()._up.Free(&f()), 0u);
    EXPECT_EQ(f()._up.Set_FileSelector(&f(), 1), 11u);
}

}  // namespace
