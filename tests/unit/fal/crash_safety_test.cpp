// Flash file writes cut at any program or erase, and table records that cannot be trusted.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "FakeFlash.h"

namespace {

// Cuts flash writes short and plants bad tables, then checks what a newly opened layer makes of
// the flash. Test files are laid down by install, the write runs with a limit on flash changes,
// and readFile opens a second layer on the same bytes, so nothing held in the writer's memory can
// hide a loss. A cut write must leave the other files whole, and a record with an unusable place
// must be refused before the flash is changed. Programs and erases share one change counter, which
// has to be back at zero before each new cut.
constexpr uint32_t kTable = FLASH_PARTITION_TABLE_OFFSET;
constexpr uint32_t kBackup = ZYPAF_BACKUP_TABLE_OFFSET;
constexpr uint32_t kBase = 0x100000;

// The step of 13 alone would repeat every 256 bytes. The i >> 7 term breaks that: byte 256 is seed
// + 2 instead of seed, so data written to the wrong page is noticed.
std::string content(char seed, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 13 + (i >> 7));
    return s;
}

// Files 1 to 3 hold content, file 4 is empty.
const std::string kOld[5] = {"", content('a', 700), content('b', 90), content('c', 0x10010), ""};

// The saved sizes must equal the lengths in kOld. File 3 holds 0x10010 bytes, just over one
// sector, so it gets two sectors from 0x120000 and file 4 follows at 0x140000.
std::string storedTable() {
    return tableXml(partitionXml("one", 1, kBase, 700, 0x10000, 0) +
                    partitionXml("two", 2, kBase + 0x10000, 90, 0x10000, 0) +
                    partitionXml("three", 3, kBase + 0x20000, 0x10010, 0x20000, 0) +
                    partitionXml("four", 4, kBase + 0x40000, 0, 0x10000, 0));
}

// The sectors a test changes, as they were before it.
struct Snapshot {
    // The file part covers 0x50000 bytes from kBase, which takes in the sector of file 4 at
    // 0x140000. A write outside these three ranges would survive restore and spoil the next run.
    std::vector<uint8_t> table, backup, files;
};

// Expects an erased flash, since the texts are copied in without an erase. The address formula
// fits files 1 to 3, which start in consecutive sectors; file 4 is empty and needs no data.
void install(FakeFlash &flash, Snapshot *before = nullptr) {
    flash.putStored(kTable, storedTable());
    for (uint32_t id = 1; id <= 3; ++id) flash.put(kBase + (id - 1) * 0x10000, kOld[id]);
    if (!before) return;
    auto at = [&](uint32_t addr, uint32_t n) {
        return std::vector<uint8_t>(flash.bytes.begin() + addr, flash.bytes.begin() + addr + n);
    };
    *before = {at(kTable, FakeFlash::kSector), at(kBackup, FakeFlash::kSector), at(kBase, 0x50000)};
}

// Copies back just the changed ranges instead of building a 16 MiB flash for each of the many
// cuts. The change counter is reset too, but cut_after is left for the caller to set.
void restore(FakeFlash &flash, const Snapshot &s) {
    std::copy(s.table.begin(), s.table.end(), flash.bytes.begin() + kTable);
    std::copy(s.backup.begin(), s.backup.end(), flash.bytes.begin() + kBackup);
    std::copy(s.files.begin(), s.files.end(), flash.bytes.begin() + kBase);
    flash.erases.clear();
    flash.writes.clear();
    flash.changes = 0;
}

struct FileRead {
    uint32_t status;
    std::string bytes;
};

// What a freshly opened layer reads from a file of that flash.
FileRead readFile(FakeFlash &flash, uint32_t id) {
    // A new layer has no table or selection from the writer, so it must take everything from the
    // flash, as after a restart.
    FalOnFakeFlash reader(&flash);
    uint32_t st = reader.fal._up.Set_FileSelector(&reader.fal, id);
    uint32_t size = 0;
    if (st == 0) st = reader.fal._up.Get_FileSize(&reader.fal, &size);
    if (st) return {st, ""};
    std::string bytes(size, '\0');
    st = FAL_ReadSelectedFileToBuffer(&reader.fal, reinterpret_cast<uint8_t *>(&bytes[0]), size);
    return {st, st ? "" : bytes};
}

// A failed selection ends the call with its own status, and no write is tried.
uint32_t writeFile(falctx &fal, uint32_t id, const std::string &data) {
    uint32_t st = fal._up.Set_FileSelector(&fal, id);
    return st ? st
              : FAL_WriteBufferToSelectedFile(&fal, reinterpret_cast<const uint8_t *>(data.data()),
                                              static_cast<uint32_t>(data.size()));
}

TEST(CrashSafety, WriteCutAtEveryProgramAndEraseLeavesOtherFilesWholeAndTheFileOldNewOrDamaged) {
    // File 1 has old content that must be erased first, so a cut can leave it damaged. File 4
    // starts empty and may only be seen as old or new.
    for (uint32_t id : {1u, 4u}) {
        const std::string fresh = content('z', 1000);
        std::set<std::string> outcomes;
        uint32_t completed_at = 0;
        FakeFlash flash;
        Snapshot before;
        install(flash, &before);
        // Bounded: a write that never completes is a failure, not an endless loop.
        constexpr uint32_t kMaxCuts = 100000;
        for (uint32_t cut = 0; cut < kMaxCuts; ++cut) {
            restore(flash, before);
            FalOnFakeFlash t(&flash);
            t.flash.cut_after = cut;
            const uint32_t st = writeFile(t.fal, id, fresh);
            // The limit is lifted before reading, because a reader that finds a broken primary
            // table writes the backup over it and needs working programs and erases.
            t.flash.cut_after = UINT32_MAX;
            for (uint32_t other = 1; other <= 4; ++other) {
                FileRead r = readFile(t.flash, other);
                if (other != id) {
                    // An assert, not an expectation: one broken cut ends the test instead of
                    // repeating the message for thousands of cuts.
                    ASSERT_EQ(r.status, 0u) << "file " << other << " after a cut at " << cut;
                    ASSERT_TRUE(r.bytes == kOld[other]) << "file " << other << " after a cut at " << cut;
                } else if (r.status == 206) {
                    outcomes.insert("damaged");
                } else {
                    ASSERT_EQ(r.status, 0u) << "cut at " << cut;
                    ASSERT_TRUE(r.bytes == kOld[id] || r.bytes == fresh) << "cut at " << cut;
                    outcomes.insert(r.bytes == fresh ? "new" : "old");
                }
            }
            // A limit of n lets n changes through, so the first status of 0 marks the point where
            // the whole write fits. All shorter cuts have been tried by then.
            if (st == 0) {
                EXPECT_EQ(readFile(t.flash, id).bytes, fresh);
                completed_at = cut;
                break;
            }
        }
        ASSERT_NE(completed_at, 0u) << "file " << id << ": the write never completed";
        // Two table copies of about 170 words each at least, besides the data.
        EXPECT_GT(completed_at, 600u) << id;
        if (id == 1)
            EXPECT_EQ(outcomes, (std::set<std::string>{"old", "damaged", "new"}));
        else
            EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
    }
}

TEST(CrashSafety, PrimaryCopyThatDoesNotParseIsReplacedByTheBackup) {
    const std::string text = storedTable();
    // Half a text, no text at all, and a well-formed table without records: the last one also
    // counts as unusable while the backup holds records.
    const std::string primaries[] = {text.substr(0, text.size() / 2), "", "<partitions_table />\n"};
    for (const std::string &primary : primaries) {
        FalOnFakeFlash t;
        install(t.flash);
        t.flash.putSector(kTable, primary);
        t.flash.put(kBackup, text);
        LogCapture log;
        // The reading itself triggers the repair, which the last check of the loop then finds in
        // the primary sector.
        EXPECT_EQ(readFile(t.flash, 2).bytes, kOld[2]) << primary;
        EXPECT_TRUE(log.has("its backup copy at 0xfb0000 is used and written back"));
        EXPECT_EQ(t.flash.text(kTable), text);
    }
}

TEST(CrashSafety, UnreadablePrimaryCopyIsLeftAlone) {
    FalOnFakeFlash t;
    install(t.flash);
    // The backup differs from the primary on purpose, so replacing the primary with it would lose
    // the table.
    t.flash.put(kBackup, tableXml(partitionXml("other", 1, kBase, 0, 0x10000, 0)));
    t.flash.fail_reads = 1;
    // A failed read tells nothing about what the primary sector holds, so the layer reports 11 and
    // must not repair anything.
    EXPECT_EQ(t.fal._up.Set_FileSelector(&t.fal, 1), 11u);
    EXPECT_TRUE(t.flash.erases.empty());
    EXPECT_TRUE(t.flash.writes.empty());
}

TEST(CrashSafety, UnchangedTableIsNotRewritten) {
    FalOnFakeFlash t;
    install(t.flash);
    // An empty file written empty again: its size stays 0.
    ASSERT_EQ(writeFile(t.fal, 4, ""), 0u);
    EXPECT_TRUE(t.flash.erases.empty());
    EXPECT_TRUE(t.flash.writes.empty());
}

TEST(CrashSafety, RawTableWriteKeepsTheTableBeforeIt) {
    FalOnFakeFlash t;
    install(t.flash);
    ASSERT_EQ(t.fal._up.Set_FileAccessKey(&t.fal, ZY_FAL_ACCESS_KEY_FULL), 0u);
    const std::string next = tableXml(partitionXml("only", 2, kBase + 0x10000, 90, 0x10000, 0));
    // The old table goes to the backup first: its words and the two sector erases use up the first
    // part of the limit, and the 10 further programs end within the new table's text.
    t.flash.cut_after = 2 + static_cast<uint32_t>(storedTable().size() / 4) + 10;  // inside the raw write
    // 43 is the fake flash's own failure status, passed up unchanged.
    EXPECT_EQ(writeFile(t.fal, FAL_PARTITION_TABLE_FILE_ID, next), 43u);
    t.flash.cut_after = UINT32_MAX;
    // The new table has no record for file 1, so reading it here proves that the old table was
    // recovered from the backup.
    EXPECT_EQ(readFile(t.flash, 1).bytes, kOld[1]);
    ASSERT_EQ(writeFile(t.fal, FAL_PARTITION_TABLE_FILE_ID, next), 0u);
    // The completed write has removed the record of file 1, and selecting an unknown id gives 200.
    EXPECT_EQ(readFile(t.flash, 1).status, 200u);
    EXPECT_EQ(readFile(t.flash, 2).bytes, kOld[2]);
}

// Records that would read or write outside their partition are refused and never used.
TEST(CrashSafety, BadRecordsAreRefusedWithTheirReason) {
    struct Case {
        uint32_t base;
        uint32_t max;
        const char *reason;
    } cases[] = {
        {kBase + 0x50100, 0x1000, "is not aligned to the sector size 0x10000"},
        {0xFF0000, 0x20000, "ends outside the flash"},
        {0, 0x2000000, "ends outside the flash"},
        {kTable, 0x100, "lies on the partition table's sectors"},
        {kTable - 0x10000, 0x10001, "lies on the partition table's sectors"},
        {kBackup, 0x10000, "lies on the partition table's sectors"},
        {kBase + 0x20000, 0x10000, "shares flash sectors with partition 3 (base_offset 0x120000)"},
    };
    // Worked limits: 0xFF0000 + 0x20000 is 0x1010000, past the 16 MiB end at 0x1000000. A
    // partition one sector below the table with a size of 0x10001 reaches into the table by a
    // single byte.
    for (const Case &c : cases) {
        FalOnFakeFlash t;
        install(t.flash);
        // The bad record comes first, so the good ones after it must still be loaded.
        t.flash.putSector(kTable, tableXml(partitionXml("bad", 7, c.base, 4, c.max, 0) +
                                           partitionXml("two", 2, kBase + 0x10000, 90, 0x10000, 0) +
                                           partitionXml("three", 3, kBase + 0x20000, 0x10010, 0x20000, 0)));
        LogCapture log;
        EXPECT_EQ(t.fal._up.Set_FileSelector(&t.fal, 7), 206u) << c.reason;
        EXPECT_TRUE(log.has(std::string("Fatal error: partition 7 is not usable: "))) << c.reason;
        EXPECT_TRUE(log.has(c.reason)) << c.reason;
        EXPECT_EQ(writeFile(t.fal, 7, "data"), 206u);
        EXPECT_TRUE(t.flash.erases.empty());
        EXPECT_TRUE(t.flash.writes.empty());
        EXPECT_EQ(readFile(t.flash, 2).bytes, kOld[2]);
        // A partition sharing sectors with another makes both unusable.
        EXPECT_EQ(readFile(t.flash, 3).status, c.base == kBase + 0x20000 ? 206u : 0u);
    }
}

TEST(CrashSafety, SizeAboveTheMaximumReadsAsDamagedUntilWrittenAgain) {
    // 0x10001 is one byte above the maximum, the smallest size that must be refused.
    for (uint32_t size : {0x10001u, ZYPAF_SIZE_UNKNOWN}) {
        FalOnFakeFlash t;
        install(t.flash);
        t.flash.putSector(kTable, tableXml(partitionXml("one", 1, kBase, size, 0x10000, 0) +
                                           partitionXml("two", 2, kBase + 0x10000, 90, 0x10000, 0)));
        LogCapture log;
        // Selection succeeds here, unlike for a badly placed record: the partition itself is
        // usable, and a new write has to reach it to repair the size.
        ASSERT_EQ(t.fal._up.Set_FileSelector(&t.fal, 1), 0u);
        EXPECT_TRUE(log.has("is above its maximum_size 0x10000"));
        // Starts at 1 so that the check for 0 proves the failing call has cleared it.
        uint32_t bytes = 1;
        EXPECT_EQ(t.fal._up.Get_FileSize(&t.fal, &bytes), 206u);
        EXPECT_EQ(bytes, 0u);
        // Larger than the partition, so a short buffer cannot be the reason for the refusal.
        std::vector<uint8_t> out(0x20000);
        EXPECT_EQ(FAL_ReadSelectedFileToBuffer(&t.fal, out.data(), static_cast<uint32_t>(out.size())), 206u);
        EXPECT_EQ(readFile(t.flash, 1).status, 206u);
        ASSERT_EQ(writeFile(t.fal, 1, "again"), 0u);
        EXPECT_EQ(readFile(t.flash, 1).bytes, "again");
        EXPECT_EQ(readFile(t.flash, 2).bytes, kOld[2]);
    }
}

}  // namespace
