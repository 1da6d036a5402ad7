// The emulator's factory flash files, read and rewritten by the library's own layers.
#include <gtest/gtest.h>

#include <string>

#include "FactoryTexts.h"
#include "FakeFlash.h"
#include "board/FactoryImage.h"
#include "board/Flash.h"

namespace {

// Checks that the emulator's factory image and the library's table code agree on the same bytes.
// The fixture lets the emulator write its files into a flash object and copies the whole image
// into the fake flash, where erases and programs are recorded. The tests then parse the table,
// write it back unchanged, and use the files with different access keys.
class FactoryImage : public ::testing::Test {
protected:
    void SetUp() override {
        zyemu::Flash image;
        zyemu::writeFactoryFiles(image);
        // Replaces the whole byte vector, so the image must be as large as FakeFlash::kSize: the
        // fake operations wrap their addresses at that size.
        t.flash.bytes = image.bytes();
    }
    FalOnFakeFlash t;
};

TEST_F(FactoryImage, TableReadsAsTheFactoryFiles) {
    // Must succeed before the next line, which dereferences the table this call loads.
    ASSERT_EQ(ZYPAF_ReadPartitionTable_XML(&t.fal), 0u);
    const ZYPAF_PartitionTable &table = *t.fal.partition_table;
    struct Expected {
        const char *name;
        uint32_t id, base, saved, max, flags;
    } expected[] = {
        {"user_set_0", 0, 0x810000, sizeof zyemu::kFactoryUserSet0, 0x10000, 0},
        {"user_set_1", 1, 0x820000, 0, 0x10000, 0},
        {"user_set_2", 2, 0x830000, 0, 0x10000, 0},
        {"user_set_3", 3, 0x840000, 0, 0x10000, 0},
        {"data", 4, zyemu::kFactoryDataFileAddr, 0, 0x40000, 0},
        {"protected", 5, zyemu::kFactoryProtectedFileAddr, 0, 0x10000, 0x1},
    };
    // Stops the test on a wrong count, because the loop below indexes the records by the expected
    // number.
    ASSERT_EQ(table.count, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ZYPAF_PartitionRecord &r = table.records[i];
        EXPECT_STREQ(r.name, expected[i].name);
        EXPECT_EQ(r.id, expected[i].id);
        EXPECT_EQ(r.base_offset, expected[i].base);
        EXPECT_EQ(r.saved_data_size, expected[i].saved) << r.name;
        EXPECT_EQ(r.maximum_size, expected[i].max);
        EXPECT_EQ(r.flags, expected[i].flags);
    }
}

TEST_F(FactoryImage, WriterReproducesTheTableByteForByte) {
    const std::vector<uint8_t> before(t.flash.bytes.begin() + FLASH_PARTITION_TABLE_OFFSET,
                                      t.flash.bytes.begin() + FLASH_PARTITION_TABLE_OFFSET + FakeFlash::kSector);
    // The writer builds its text from the table in memory, so the table has to be read first.
    ASSERT_EQ(ZYPAF_ReadPartitionTable_XML(&t.fal), 0u);
    ASSERT_EQ(ZYPAF_WritePartitionTable(&t.fal), 0u);
    // The same text: nothing is rewritten.
    EXPECT_TRUE(t.flash.erases.empty());
    EXPECT_TRUE(t.flash.writes.empty());
    const std::vector<uint8_t> after(t.flash.bytes.begin() + FLASH_PARTITION_TABLE_OFFSET,
                                     t.flash.bytes.begin() + FLASH_PARTITION_TABLE_OFFSET + FakeFlash::kSector);
    EXPECT_EQ(after, before);
    // The sector comparison alone would also pass if both copies were wrong, so the text is held
    // against the factory source as well.
    EXPECT_EQ(t.flash.text(FLASH_PARTITION_TABLE_OFFSET),
              std::string(reinterpret_cast<const char *>(zyemu::kFactoryPartitionTable),
                          sizeof zyemu::kFactoryPartitionTable));
}

TEST_F(FactoryImage, FilesAreUsableWithTheirRights) {
    // 0x40000 bytes are exactly the maximum size of file 4, four whole sectors, and must be
    // accepted; the one byte added later makes it 0x40001 and gives 201.
    std::vector<uint8_t> data(0x40000, 0x5A);
    ASSERT_EQ(t.fal._up.Set_FileSelector(&t.fal, 4), 0u);
    EXPECT_EQ(FAL_WriteBufferToSelectedFile(&t.fal, data.data(), static_cast<uint32_t>(data.size())), 0u);
    data.push_back(0);
    EXPECT_EQ(FAL_WriteBufferToSelectedFile(&t.fal, data.data(), static_cast<uint32_t>(data.size())), 201u);
    ASSERT_EQ(t.fal._up.Set_FileSelector(&t.fal, 5), 0u);
    // Setting a key succeeds even if it does not open the selected file; the refusal comes with
    // the write, as 209.
    EXPECT_EQ(t.fal._up.Set_FileAccessKey(&t.fal, ZY_FAL_ACCESS_KEY_USER), 0u);
    EXPECT_EQ(FAL_WriteBufferToSelectedFile(&t.fal, data.data(), 4), 209u);
    EXPECT_EQ(t.fal._up.Set_FileAccessKey(&t.fal, ZY_FAL_ACCESS_KEY_PROTECTED), 0u);
    // Selects file 5 again under the new key; the same four bytes that were refused before must
    // now be written.
    ASSERT_EQ(t.fal._up.Set_FileSelector(&t.fal, 5), 0u);
    EXPECT_EQ(FAL_WriteBufferToSelectedFile(&t.fal, data.data(), 4), 0u);
}

}  // namespace
