/*
 * Checks how the partition table travels between its records in memory and its XML text in flash.
 * Writing turns the records into text and stores it twice, backup first; reading parses the text
 * back into at most ten records. The tests either fill the records and inspect the flash bytes, or
 * put text in the flash and inspect the records. The last ones reach the table through the file
 * layer, whose selections read it again and whose closes rewrite it from memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakeFlash.h"

namespace {

constexpr uint32_t kTable = FLASH_PARTITION_TABLE_OFFSET;

// The record starts zeroed and the copy stops one byte before the end of the name field, so the
// name is always terminated, however long the argument.
ZYPAF_PartitionRecord rec(const char *name, uint32_t id, uint32_t base, uint32_t saved, uint32_t max, uint32_t flags) {
    ZYPAF_PartitionRecord r{};
    r.id = id;
    r.base_offset = base;
    r.saved_data_size = saved;
    r.maximum_size = max;
    r.flags = flags;
    std::strncpy(r.name, name, sizeof r.name - 1);
    return r;
}

class PartitionTable : public ::testing::Test {
protected:
    uint32_t read() { return ZYPAF_ReadPartitionTable_XML(&t.fal); }
    uint32_t write() { return ZYPAF_WritePartitionTable(&t.fal); }
    // Valid while the context holds its table; the pointer is not checked.
    ZYPAF_PartitionTable &table() { return *t.fal.partition_table; }
    FalOnFakeFlash t;
};

TEST_F(PartitionTable, StoredTextOfOneRecordAndTheBytesAfterIt) {
    table().count = 1;
    // The name carries the characters XML reserves, so the text shows them escaped and reading has
    // to turn them back. The id is written in decimal, the other numbers in hex with 0x.
    table().records[0] = rec("user <set> & 0", 0, 0x810000, 0x64, 0x10000, 0x1);
    ASSERT_EQ(write(), 0u);
    const std::string expected =
        "<partitions_table>\n"
        "\t<partition>\n"
        "\t\t<name>user &lt;set&gt; &amp; 0</name>\n"
        "\t\t<id>0</id>\n"
        "\t\t<base_offset>0x810000</base_offset>\n"
        "\t\t<saved_data_size>0x64</saved_data_size>\n"
        "\t\t<maximum_size>0x10000</maximum_size>\n"
        "\t\t<flags>0x1</flags>\n"
        "\t</partition>\n"
        "</partitions_table>\n";
    ASSERT_EQ(std::string(reinterpret_cast<char *>(&t.flash.bytes[kTable]), expected.size()), expected);
    // The outer remainder matters for lengths that already end on a word: 12 gives 4 - 0 = 4,
    // which becomes 0, while 10 gives 2.
    size_t pad = (4 - expected.size() % 4) % 4;
    for (size_t i = 0; i < pad; ++i) EXPECT_EQ(t.flash.bytes[kTable + expected.size() + i], 0);
    for (size_t i = expected.size() + pad; i < FakeFlash::kSector; ++i) ASSERT_EQ(t.flash.bytes[kTable + i], 0xFF) << i;
    // The backup copy first, then the primary one.
    EXPECT_EQ(t.flash.erases, (std::vector<uint32_t>{ZYPAF_BACKUP_TABLE_OFFSET, kTable}));
    EXPECT_EQ(t.flash.text(ZYPAF_BACKUP_TABLE_OFFSET), expected);
    // Clears the count so that the record checked below must come from the flash and not from what
    // the test put in memory.
    table().count = 0;
    ASSERT_EQ(read(), 0u);
    ASSERT_EQ(table().count, 1u);
    EXPECT_STREQ(table().records[0].name, "user <set> & 0");
    EXPECT_EQ(table().records[0].base_offset, 0x810000u);
    EXPECT_EQ(table().records[0].saved_data_size, 0x64u);
    EXPECT_EQ(table().records[0].flags, 1u);
}

TEST_F(PartitionTable, EmptyTableIsTheSelfClosedRoot) {
    ASSERT_EQ(write(), 0u);
    EXPECT_EQ(t.flash.text(kTable), "<partitions_table />\n");
    LogCapture log;
    // A table with no records can be written but not read back: without a partition inside, the
    // root counts as missing. Code that empties the table leaves no file selectable.
    EXPECT_EQ(read(), 11u);
    EXPECT_TRUE(
        log.has("Fatal error: XMLWorker::ParseStructureItems - Can not find section partitions_table in "
                "ZYPAF_ReadPartitionTable_XML\n"));
}

TEST_F(PartitionTable, ErasedFlashIsAParseFailure) {
    LogCapture log;
    EXPECT_EQ(read(), 11u);
    ASSERT_EQ(log.lines.size(), 1u);
    // Finding the text at position 0 makes this a check of how the line begins; the parser's own
    // message follows it and is left open.
    EXPECT_EQ(log.lines[0].rfind("zyApi: Fatal error: XML_Browser_ERR: XMLBrowser::OpenFromMemory failed() ", 0), 0u)
        << log.lines[0];
    EXPECT_NE(log.lines[0].find(" in ZYPAF_ReadPartitionTable_XML\n"), std::string::npos);
    EXPECT_EQ(table().count, 0u);
}

TEST_F(PartitionTable, FieldFormatsOnReading) {
    // Decimal and hex are not interchangeable here. The id is read as decimal, so 0x10 stops at
    // the x and gives 0; the hex fields need a lowercase 0x, so 810000 and 0X10 both give 0. The
    // order of the fields is free, and unknown fields and elements are skipped.
    t.flash.putSector(kTable,
                      "<partitions_table><partition><name></name><id>0x10</id><base_offset>810000</base_offset>"
                      "<maximum_size>0X10</maximum_size><flags>0x3</flags><saved_data_size>0x5</saved_data_size>"
                      "<junk>1</junk></partition><other><id>4</id></other></partitions_table>");
    ASSERT_EQ(read(), 0u);
    ASSERT_EQ(table().count, 1u);
    const ZYPAF_PartitionRecord &r = table().records[0];
    EXPECT_STREQ(r.name, "");
    EXPECT_EQ(r.id, 0u);
    EXPECT_EQ(r.base_offset, 0u);
    EXPECT_EQ(r.maximum_size, 0u);
    EXPECT_EQ(r.flags, 3u);
    EXPECT_EQ(r.saved_data_size, 5u);
}

TEST_F(PartitionTable, NamesLongerThan39CharactersAreCut) {
    std::string name(60, 'n');
    std::string text =
        tableXml(partitionXml(name.c_str(), 7, 0x900000, 1, 2, 0) + partitionXml("second", 8, 0x910000, 3, 4, 0));
    t.flash.putSector(kTable, text);
    ASSERT_EQ(read(), 0u);
    ASSERT_EQ(table().count, 2u);
    // The name field has room for 39 characters and the terminator. The cut must not spill into
    // the fields after it or the next record, which the following checks confirm.
    EXPECT_EQ(std::string(table().records[0].name), std::string(39, 'n'));
    EXPECT_EQ(table().records[0].id, 7u);
    EXPECT_EQ(table().records[0].base_offset, 0x900000u);
    EXPECT_STREQ(table().records[1].name, "second");
    ASSERT_EQ(write(), 0u);
    // The cut is permanent once the table is written: the flash then holds the short name.
    EXPECT_NE(t.flash.text(kTable).find("<name>" + std::string(39, 'n') + "</name>"), std::string::npos);
}

TEST_F(PartitionTable, TwelveRecordsOfWhichTenAreReadAndKept) {
    std::string records;
    // Ids 20 to 31, so the tenth and last record kept has id 29, and file 30 is unknown to the
    // selection.
    for (uint32_t i = 0; i < 12; ++i)
        records += partitionXml(("f" + std::to_string(i)).c_str(), 20 + i, 0x100000 + i * 0x10000, 0, 0x10000, 0);
    t.flash.putSector(kTable, tableXml(records));
    ASSERT_EQ(read(), 0u);
    EXPECT_EQ(table().count, 10u);
    EXPECT_EQ(table().records[9].id, 29u);
    EXPECT_EQ(t.fal._up.Set_FileSelector(&t.fal, 30), 200u);
    ASSERT_EQ(t.fal._up.Set_FileSelector(&t.fal, 21), 0u);
    const uint8_t data[3] = {1, 2, 3};
    // Closing this file rewrites the whole table from the ten records in memory, so the two that
    // were never read disappear from the flash as well.
    ASSERT_EQ(FAL_WriteBufferToSelectedFile(&t.fal, data, 3), 0u);
    std::string stored = t.flash.text(kTable);
    EXPECT_EQ(stored.find("<id>30</id>"), std::string::npos);
    EXPECT_NE(stored.find("<id>29</id>"), std::string::npos);
    ASSERT_EQ(read(), 0u);
    EXPECT_EQ(table().count, 10u);
    EXPECT_EQ(table().records[1].saved_data_size, 3u);
}

TEST_F(PartitionTable, DuplicateIdsFindTheFirst) {
    t.flash.putSector(kTable, tableXml(partitionXml("a", 3, 0x100000, 0, 0x10000, 0) +
                                       partitionXml("b", 3, 0x200000, 0, 0x10000, 0)));
    ZYPAF_PartitionRecord *part = nullptr;
    ASSERT_EQ(ZYPAF_GetPartitionRecord(&t.fal, 3, &part), 0u);
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part->name, "a");
    // The caller gets a pointer into the live table, not a copy, so changing the record changes
    // what the next table write stores.
    EXPECT_EQ(part, &table().records[0]);
    EXPECT_EQ(ZYPAF_GetPartitionRecord(&t.fal, 3, nullptr), 11u);
}

TEST_F(PartitionTable, RawTableFileMakesFilesUsable) {
    // No valid table: files fail, the raw table file with the full key still works.
    EXPECT_EQ(t.fal._up.Set_FileSelector(&t.fal, 1), 11u);
    ASSERT_EQ(t.fal._up.Set_FileAccessKey(&t.fal, ZY_FAL_ACCESS_KEY_FULL), 0u);
    ASSERT_EQ(t.fal._up.Set_FileSelector(&t.fal, FAL_PARTITION_TABLE_FILE_ID), 0u);
    std::string text = tableXml(partitionXml("data", 1, 0x100000, 0, 0x10000, 0));
    // The text goes into the sector as raw bytes, without passing through the records. The flash
    // must hold exactly this text afterwards, with no size update written over it.
    ASSERT_EQ(FAL_WriteBufferToSelectedFile(&t.fal, reinterpret_cast<const uint8_t *>(text.data()),
                                            static_cast<uint32_t>(text.size())),
              0u);
    EXPECT_EQ(t.flash.text(kTable), text);
    // Works without a new Init, because the selection reads the table that was just stored.
    EXPECT_EQ(t.fal._up.Set_FileSelector(&t.fal, 1), 0u);
}

}  // namespace
