// Flash files on the emulated camera: the real SAL flash engine under the file layer.
#include <gtest/gtest.h>

#include "FakeFlash.h"
#include "FalCameraFixture.h"

namespace {

using FalCamera = FalCameraTest;

// The stored form is the text itself, zero bytes up to the next whole 4-byte word, then erased
// flash (0xFF) to the end of the 64 KiB sector. The whole sector is compared, so stray bytes after
// the text fail too.
TEST_F(FalCamera, PluggedCameraHoldsTheFactoryFilesInTheStoredForm) {
    struct File {
        uint32_t addr;
        const unsigned char *text;
        uint32_t size;
    } files[] = {{FLASH_PARTITION_TABLE_OFFSET, zyemu::kFactoryPartitionTable, sizeof zyemu::kFactoryPartitionTable},
                 {0x810000, zyemu::kFactoryUserSet0, sizeof zyemu::kFactoryUserSet0}};
    for (const File &f : files) {
        std::vector<uint8_t> expected(f.text, f.text + f.size);
        // Rounds up to whole words: a 10-byte text would get 2 zeros and end at 12, a 12-byte one
        // gets none. The second resize then fills with 0xFF.
        expected.resize((f.size + 3) / 4 * 4, 0);
        expected.resize(0x10000, 0xFF);
        EXPECT_EQ(flashBytes(f.addr, 0x10000), expected) << std::hex << f.addr;
    }
    // Eight sectors, 0x820000 to 0x890000, must be fully erased. The later tests write files 4 and
    // 5 here, at 0x850000 and 0x890000.
    for (uint32_t sector = 0x820000; sector < 0x8A0000; sector += 0x10000)
        EXPECT_EQ(flashBytes(sector, 0x10000), std::vector<uint8_t>(0x10000, 0xFF)) << std::hex << sector;
}

TEST_F(FalCamera, WrittenFileIsInFlashAndItsSizeInTheTable) {
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA0 ^ i);
    ASSERT_EQ(fal_._up.Set_FileSelector(&fal_, 4), 0u);
    ASSERT_EQ(FAL_WriteBufferToSelectedFile(&fal_, data.data(), 100), 0u);
    EXPECT_EQ(flashBytes(0x850000, 100), data);
    std::string expected(reinterpret_cast<const char *>(zyemu::kFactoryPartitionTable),
                         sizeof zyemu::kFactoryPartitionTable);
    // The pattern runs on to the "<" after 0x0, so it matches only a size of exactly zero, and
    // only in the record with this id and base.
    const std::string record4 = "<id>4</id>\n\t\t<base_offset>0x850000</base_offset>\n\t\t<saved_data_size>0x0<";
    size_t at = expected.find(record4);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, record4.size(),
                     "<id>4</id>\n\t\t<base_offset>0x850000</base_offset>\n\t\t<saved_data_size>0x64<");
    // Comparing the whole text shows that the close rewrote the table with one number changed, 0
    // to 0x64 (100), and every other record intact.
    EXPECT_EQ(flashText(FLASH_PARTITION_TABLE_OFFSET), expected);
    uint32_t size = 0;
    // The new size is visible on the file still selected, without selecting it again.
    fal_._up.Get_FileSize(&fal_, &size);
    EXPECT_EQ(size, 100u);
    std::vector<uint8_t> back(100);
    ASSERT_EQ(FAL_ReadSelectedFileToBuffer(&fal_, back.data(), 100), 0u);
    EXPECT_EQ(back, data);
}

TEST_F(FalCamera, OversizedBufferLeavesTheFlashUntouched) {
    ASSERT_EQ(fal_._up.Set_FileSelector(&fal_, 5), 0u);
    // Drops the register accesses made by the selection, so the check at the end sees only what
    // the refused write does. An empty trace means that not even a read reached the camera.
    trace();
    // One byte more than the 64 KiB the file can hold.
    std::vector<uint8_t> data(0x10001, 1);
    EXPECT_EQ(FAL_WriteBufferToSelectedFile(&fal_, data.data(), static_cast<uint32_t>(data.size())), 201u);
    EXPECT_TRUE(trace().empty());
}

TEST_F(FalCamera, ProtectedFileNeedsItsKey) {
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(fal_._up.Set_FileSelector(&fal_, 5), 0u);
    // Selecting a protected file works without a key; the refusal, 209, comes from the write.
    EXPECT_EQ(FAL_WriteBufferToSelectedFile(&fal_, data, 4), 209u);
    ASSERT_EQ(fal_._up.Set_FileAccessKey(&fal_, ZY_FAL_ACCESS_KEY_PROTECTED), 0u);
    ASSERT_EQ(fal_._up.Set_FileSelector(&fal_, 5), 0u);
    EXPECT_EQ(FAL_WriteBufferToSelectedFile(&fal_, data, 4), 0u);
    EXPECT_EQ(flashBytes(0x890000, 4), std::vector<uint8_t>(data, data + 4));
}

TEST_F(FalCamera, FlashFailureIsPassedUpWithItsLines) {
    ASSERT_EQ(fal_._up.Set_FileSelector(&fal_, 4), 0u);
    DebugLines lines;
    // The file is already selected, yet selecting it again has to read the table from flash, so
    // failing requests make it fail.
    ASSERT_EQ(zyemu_fail_requests(cam_, 0, 0, 1000000), 0);
    EXPECT_NE(fal_._up.Set_FileSelector(&fal_, 4), 0u);
    zyemu_fail_requests(cam_, 0, 0, 0);
    EXPECT_TRUE(lines.contains("Error on FAL call"));
    // A failed selection also drops the earlier one, so no later operation can run on a stale
    // record.
    EXPECT_FALSE(fal_.file.selected);
}

}  // namespace

namespace {

// The status is that of the first step that failed; the bytes count only when it is 0.
struct FileRead {
    uint32_t status;
    std::string bytes;
};

// A close after writing, cut before each program and erase of its table rewrite as a
// kill or an unplug would cut it: from that request on the camera is not reached.
class FalCameraCut : public FalCameraTest {
protected:
    static constexpr uint32_t kTable = FLASH_PARTITION_TABLE_OFFSET;
    // Limits the failures to register writes, the same requests the test counts in the trace, so a
    // count taken there can be used as the cut position.
    static constexpr uint32_t kRegisterWrite = 0x8000A00C;
    // The three sizes in play must differ: 40 is the new length, 33 the one in the old table, and
    // the third is the unknown mark. A read of file 1 then shows which table copy was used.
    const std::string fresh_ = std::string(40, 'N');
    const std::string other_ = "other file 2";

    static std::string table(uint32_t size1) {
        // 12 is the length of other_, so file 2 reads back whole from either copy of the table.
        return tableXml(partitionXml("a", 1, 0x810000, size1, 0x10000, 0) +
                        partitionXml("b", 2, 0x820000, 12, 0x10000, 0));
    }
    void putSector(uint32_t addr, const std::string &text) {
        std::vector<uint8_t> sector(0x10000, 0xFF);
        std::copy(text.begin(), text.end(), sector.begin());
        // Same stored form as the file layer writes: zeros up to the word end, 0xFF after it.
        for (size_t i = text.size(); i % 4 != 0; ++i) sector[i] = 0;
        ASSERT_EQ(zyemu_flash_write(cam_, addr, sector.data(), 0x10000), 0);
    }
    // File 1's new bytes are in flash, the table still says its size is unknown.
    void beforeTheClose() {
        putSector(kTable, table(ZYPAF_SIZE_UNKNOWN));
        putSector(ZYPAF_BACKUP_TABLE_OFFSET, table(33));  // the table before the write
        putSector(0x810000, fresh_);
        putSector(0x820000, other_);
    }
    // Writes no data. It opens file 1, moves the position to the end of the 40 bytes already in
    // flash and closes, which makes the close store 40 as the size. The first failing status is
    // returned, and after a failed selection or open the close is not executed.
    uint32_t close() {
        falctx &f = fal_;
        uint32_t st = f._up.Set_FileSelector(&f, 1);
        f._up.Set_FileOpenMode(&f, FAL_file_mode_write);
        f._up.Set_FileOperationSelector(&f, FAL_file_oper_open);
        if (st == 0) st = f._up.FileOperationExecute(&f);
        f._up.Set_FileAccessOffset(&f, static_cast<uint32_t>(fresh_.size()));
        f._up.Set_FileOperationSelector(&f, FAL_file_oper_close);
        return st ? st : f._up.FileOperationExecute(&f);
    }
    FileRead read(uint32_t id) {
        FileRead r{fal_._up.Set_FileSelector(&fal_, id), ""};
        uint32_t size = 0;
        if (r.status == 0) r.status = fal_._up.Get_FileSize(&fal_, &size);
        if (r.status) return r;
        r.bytes.resize(size);
        r.status = FAL_ReadSelectedFileToBuffer(&fal_, reinterpret_cast<uint8_t *>(&r.bytes[0]), size);
        return r;
    }
};

TEST_F(FalCameraCut, TableRewriteCutAtEveryWordLeavesTheOtherFileAndTheNewFileOrDamaged) {
    // The cut positions found in the first close are reused for every later one, so each run has
    // to issue the same sequence of register writes.
    ASSERT_EQ(zyemu_flash_set_busy(cam_, 0, 0, 0), 0);
    beforeTheClose();
    trace();
    ASSERT_EQ(close(), 0u);
    // The register writes that program or erase, counted among all register writes.
    std::vector<uint32_t> cuts;
    uint32_t writes = 0;
    for (const zyemu_access &a : trace()) {
        if (!a.is_write) continue;
        // The top byte of the value is the flash command: 0x02 programs, 0xD8 erases. The number
        // of writes before this one is stored, which is exactly how many must be let through to
        // cut here.
        if (a.reg == 31 && (a.value >> 24 == 0x02 || a.value >> 24 == 0xD8)) cuts.push_back(writes);
        ++writes;
    }
    // One program command per 4-byte word of the finished table, hence words + 1 cuts for each
    // copy once its erase is added.
    const uint32_t words = static_cast<uint32_t>((table(40).size() + 3) / 4);
    ASSERT_EQ(cuts.size(), 2 * (words + 1)) << "two copies of the table, each erased then programmed";
    uint32_t damaged = 0, whole = 0;
    for (uint32_t cut : cuts) {
        // Each round starts from the same flash contents, since the previous cut left the tables
        // half written.
        beforeTheClose();
        ASSERT_EQ(zyemu_fail_requests(cam_, kRegisterWrite, cut, 0xFFFFFFFFu), 0);
        EXPECT_NE(close(), 0u) << cut;
        ASSERT_EQ(zyemu_fail_requests(cam_, 0, 0, 0), 0);
        FileRead two = read(2);
        ASSERT_EQ(two.status, 0u) << cut;
        ASSERT_EQ(two.bytes, other_) << cut;
        FileRead one = read(1);
        // 206 is the answer for a file whose table entry says its size is unknown. That outcome is
        // allowed, but a successful read must give the new bytes in full.
        if (one.status == 206) {
            ++damaged;
        } else {
            ASSERT_EQ(one.status, 0u) << cut;
            ASSERT_EQ(one.bytes, fresh_) << cut;
            ++whole;
        }
    }
    // Cut before the primary copy is erased: it still says unknown; after: the backup is whole.
    EXPECT_EQ(damaged, words + 2);
    EXPECT_EQ(whole, words);
}

}  // namespace
