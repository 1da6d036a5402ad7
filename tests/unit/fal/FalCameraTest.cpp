// Flash files on the emulated camera: the real SAL flash engine under the file layer.
#include <gtest/gtest.h>

#include "FalCameraFixture.h"

namespace {

using FalCamera = FalCameraTest;

// Runs the file layer on the emulated camera and compares its results with raw flash contents read
// past the layer. A test selects a file by id and then writes or reads, because the buffer calls
// act on the selected file. The ids are those of the factory table, where file 4 starts at
// 0x850000 and file 5 at 0x890000. Refusals show as status codes: 201 for data above the file's
// maximum size, 209 for a missing access right.
TEST_F(FalCamera, PluggedCameraHoldsTheFactoryFilesInTheStoredForm) {
    struct File {
        uint32_t addr;
        const unsigned char *text;
        uint32_t size;
    } files[] = {{FLASH_PARTITION_TABLE_OFFSET, zyemu::kFactoryPartitionTable, sizeof zyemu::kFactoryPartitionTable},
                 {0x810000, zyemu::kFactoryUserSet0, sizeof zyemu::kFactoryUserSet0}};
    for (const File &f : files) {
        std::vector<uint8_t> expected(f.text, f.text + f.size);
        // Rounds the length up to a whole 32-bit word with zero bytes, so 701 bytes would become
        // 704; the rest of the sector stays erased at 0xFF.
        expected.resize((f.size + 3) / 4 * 4, 0);
        expected.resize(0x10000, 0xFF);
        EXPECT_EQ(flashBytes(f.addr, 0x10000), expected) << std::hex << f.addr;
    }
    for (uint32_t sector = 0x820000; sector < 0x8A0000; sector += 0x10000)
        EXPECT_EQ(flashBytes(sector, 0x10000), std::vector<uint8_t>(0x10000, 0xFF)) << std::hex << sector;
}

TEST_F(FalCamera, WrittenFileIsInFlashAndItsSizeInTheTable) {
    std::vector<uint8_t> data(100);
    // XOR with the index gives 100 different values, so a lost, shifted or swapped byte shows in
    // the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA0 ^ i);
    ASSERT_EQ(fal_._up.Set_FileSelector(&fal_, 4), 0u);
    ASSERT_EQ(FAL_WriteBufferToSelectedFile(&fal_, data.data(), 100), 0u);
    EXPECT_EQ(flashBytes(0x850000, 100), data);
    std::string expected(reinterpret_cast<const char *>(zyemu::kFactoryPartitionTable),
                         sizeof zyemu::kFactoryPartitionTable);
    const std::string record4 = "<id>4</id>\n\t\t<base_offset>0x850000</base_offset>\n\t\t<saved_data_size>0x0<";
    size_t at = expected.find(record4);
    ASSERT_NE(at, std::string::npos);
    // 100 bytes are 0x64. This number is the one change expected in the table, so the other
    // records must come back exactly as they were.
    expected.replace(at, record4.size(), "<id>4</id>\n\t\t<base_offset>0x850000</base_offset>\n\t\t<saved_data_size>0x64<");
    EXPECT_EQ(flashText(FLASH_PARTITION_TABLE_OFFSET), expected);
    uint32_t size = 0;
    fal_._up.Get_FileSize(&fal_, &size);
    EXPECT_EQ(size, 100u);
    std::vector<uint8_t> back(100);
    ASSERT_EQ(FAL_ReadSelectedFileToBuffer(&fal_, back.data(), 100), 0u);
    EXPECT_EQ(back, data);
}

TEST_F(FalCamera, OversizedBufferLeavesTheFlashUntouched) {
    ASSERT_EQ(fal_._up.Set_FileSelector(&fal_, 5), 0u);
    trace();
    std::vector<uint8_t> data(0x10001, 1);
    // File 5 is protected and no key is set, yet the status is 201 and not 209: the size is
    // checked before the access right.
    EXPECT_EQ(FAL_WriteBufferToSelectedFile(&fal_, data.data(), static_cast<uint32_t>(data.size())), 201u);
    EXPECT_TRUE(trace().empty());
}

TEST_F(FalCamera, ProtectedFileNeedsItsKey) {
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(fal_._up.Set_FileSelector(&fal_, 5), 0u);
    EXPECT_EQ(FAL_WriteBufferToSelectedFile(&fal_, data, 4), 209u);
    ASSERT_EQ(fal_._up.Set_FileAccessKey(&fal_, ZY_FAL_ACCESS_KEY_PROTECTED), 0u);
    ASSERT_EQ(fal_._up.Set_FileSelector(&fal_, 5), 0u);
    EXPECT_EQ(FAL_WriteBufferToSelectedFile(&fal_, data, 4), 0u);
    EXPECT_EQ(flashBytes(0x890000, 4), std::vector<uint8_t>(data, data + 4));
}

TEST_F(FalCamera, FlashFailureIsPassedUpWithItsLines) {
    // This selection succeeds so that the last check has a meaning: the failed selection must also
    // drop the earlier one.
    ASSERT_EQ(fal_._up.Set_FileSelector(&fal_, 4), 0u);
    DebugLines lines;
    ASSERT_EQ(zyemu_fail_requests(cam_, 0, 0, 1000000), 0);
    EXPECT_NE(fal_._up.Set_FileSelector(&fal_, 4), 0u);
    // Failures are switched off before the checks, so the tear-down finds a camera that answers.
    zyemu_fail_requests(cam_, 0, 0, 0);
    EXPECT_TRUE(lines.contains("Error on FAL call"));
    EXPECT_FALSE(fal_.file.selected);
}

}  // namespace
