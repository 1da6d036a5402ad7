/*
 * Moves the partition table between ctx->partition_table and its XML text in flash, and judges
 * whether a record's place in flash can be used. A read collects the stored words, parses them
 * through XMLWorker and falls back to the backup copy when the primary text does not parse. A
 * write generates the text, compares it with the primary copy and, if it differs, stores the
 * backup before the primary, an order that keeps one whole copy at any moment. Both directions
 * share one item list and one fixed-size work buffer, and exceptions from the XML code end here as
 * status codes.
 */
#include "Layers/FAL/FAL_ZY_Flash_XML_Partition.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "Base/zyApiLog.h"
#include "Layers/FAL/FAL_ZY_Flash_Files_As_Fixed_Partitions.h"
#include "Libs/XML/parse/browser/XMLWorker.h"

#define PART_MODULE "Layers\\FAL\\FAL_ZY_Flash_XML_Partition"

namespace {

// Maps tags to field offsets for parsing and generating alike, so a change here alters the stored
// format. Only the string item carries a size, which bounds its copy; the XML_ITEM_END entry stops
// the loops in XMLWorker.
const XMLStructureItem kPartitionItems[] = {
    {"name", XML_ITEM_STRING, offsetof(ZYPAF_PartitionRecord, name), sizeof(ZYPAF_PartitionRecord::name)},
    {"id", XML_ITEM_INT, offsetof(ZYPAF_PartitionRecord, id), 0},
    {"base_offset", XML_ITEM_HEX, offsetof(ZYPAF_PartitionRecord, base_offset), 0},
    {"saved_data_size", XML_ITEM_HEX, offsetof(ZYPAF_PartitionRecord, saved_data_size), 0},
    {"maximum_size", XML_ITEM_HEX, offsetof(ZYPAF_PartitionRecord, maximum_size), 0},
    {"flags", XML_ITEM_HEX, offsetof(ZYPAF_PartitionRecord, flags), 0},
    {nullptr, XML_ITEM_END, 0, 0},
};

// These two names are written to flash and searched for on reading. With another section name, a
// table already stored no longer parses.
constexpr const char *kRecordName = "partition";
constexpr const char *kSectionName = "partitions_table";
constexpr uint32_t kErased = 0xFFFFFFFFu;

// A zeroed work buffer of the table's size, released with the owner.
struct XmlBuffer {
    // Null when the allocation fails, so users check bytes before the first access.
    char *bytes = static_cast<char *>(std::calloc(1, ZYPAF_XML_BUFFER_SIZE));
    ~XmlBuffer() { std::free(bytes); }
    XmlBuffer() = default;
    // A copy would free the same block twice.
    XmlBuffer(const XmlBuffer &) = delete;
    XmlBuffer &operator=(const XmlBuffer &) = delete;
};

// Flash is handled in 4-byte words, so lengths round up: 1001 becomes 1004, and 1004 stays 1004.
uint32_t storedLength(uint32_t length) { return (length + 3) / 4 * 4; }

// The stored text at addr: the words up to the first erased one (text never holds 0xFF bytes),
// the rest of the buffer as erased flash. Reading stops there rather than at 32 KiB.
uint32_t readStored(falctx *ctx, uint32_t addr, char *buffer, uint32_t *length) {
    // Stays a multiple of 4, so the length handed back includes any padding: a text of 1001 bytes
    // stored in 1004 comes back as 1004.
    uint32_t n = 0;
    uint32_t st = 0;
    for (; n < ZYPAF_XML_BUFFER_SIZE; n += 4) {
        uint8_t word[4];
        st = ctx->_private.Read_Buffer_from_Flash(ctx, addr + n, word, 4);
        if (st) break;
        // All four bytes must be 0xFF. A word that is only partly 0xFF is still copied as text.
        if (word[0] == 0xFF && word[1] == 0xFF && word[2] == 0xFF && word[3] == 0xFF) break;
        std::memcpy(buffer + n, word, 4);
    }
    // A failed read leaves zeros, which show as a parse failure.
    std::memset(buffer + n, st ? 0 : 0xFF, ZYPAF_XML_BUFFER_SIZE - n);
    *length = n;
    return st;
}

// Parses the buffer into the table; on failure the table is empty and error tells why.
uint32_t parseTable(falctx *ctx, char *buffer, std::string *error) {
    ZYPAF_PartitionTable *table = ctx->partition_table;
    // Cleared first because the parser leaves a field untouched when its tag is absent; such a
    // field then reads as 0.
    std::memset(table, 0, sizeof *table);
    try {
        XMLWorker worker;
        // Selects the buffer instead of a file as the source, so it must be set before
        // ParseOpenFile.
        worker.memory = 1;
        worker.buffer = buffer;
        worker.buffer_size = ZYPAF_XML_BUFFER_SIZE;
        worker.ParseOpenFile();
        worker.SetItemStructure(kRecordName, kPartitionItems, sizeof(ZYPAF_PartitionRecord));
        // Records beyond ZYPAF_MAX_PARTITIONS are not read. A section without records is a valid
        // table with count 0.
        table->count =
            static_cast<uint16_t>(worker.ParseStructureItems(kSectionName, table->records, ZYPAF_MAX_PARTITIONS));
    } catch (const std::exception &e) {
        *error = e.what();
        // Drops the records parsed before the exception, so no half-filled table is left in use.
        std::memset(table, 0, sizeof *table);
        return 11;
    }
    return 0;
}

// The table's text, at the start of the buffer.
uint32_t generateTable(const falctx *ctx, char *buffer, uint32_t *length) {
    const ZYPAF_PartitionTable *table = ctx->partition_table;
    // count is a plain field and may exceed the array; the clamp keeps the generator inside
    // records.
    uint32_t count = table->count < ZYPAF_MAX_PARTITIONS ? table->count : ZYPAF_MAX_PARTITIONS;
    try {
        XMLWorker worker;
        worker.memory = 1;
        worker.buffer = buffer;
        worker.buffer_size = ZYPAF_XML_BUFFER_SIZE;
        worker.SetItemStructure(kRecordName, kPartitionItems, sizeof(ZYPAF_PartitionRecord));
        worker.GenAddStructuredItem(kSectionName, table->records, count);
        // Prints into the buffer and sets generated_length. It throws when the text is larger than
        // the buffer, so a cut table is never handed on to be stored.
        worker.GenCloseFile();
        *length = worker.generated_length;
    } catch (const std::exception &e) {
        zyApiLog("Fatal error: %s in ZYPAF_WritePartitionTable_XML\n", e.what());
        return 11;
    }
    return 0;
}

// Whether the sector at addr holds exactly this text in its stored form.
uint32_t holdsText(falctx *ctx, uint32_t addr, const char *text, uint32_t length, bool *holds) {
    *holds = false;
    // Compares the padded text plus one erased word after it. For 1001 bytes, 1004 are compared,
    // the last three as zeros, and bytes 1004 to 1007 must be 0xFF. Without that word, a longer
    // text that merely begins with this one would count as equal.
    uint32_t stored = storedLength(length);
    std::string expected(text, length);
    expected.resize(stored, '\0');
    std::string found(stored + 4, '\0');
    // A text that fills the whole 32768 bytes has no following word to check, as readStored stops
    // there too.
    uint32_t to_read = stored < ZYPAF_XML_BUFFER_SIZE ? stored + 4 : stored;
    uint32_t st = ctx->_private.Read_Buffer_from_Flash(ctx, addr, reinterpret_cast<uint8_t *>(&found[0]), to_read);
    if (st) return st;
    if (found.compare(0, stored, expected) != 0) return 0;
    *holds = to_read == stored || found.compare(stored, 4, "\xFF\xFF\xFF\xFF", 4) == 0;
    return 0;
}

// Erases the sector at addr and programs the text there, unless it holds that text already.
uint32_t storeText(falctx *ctx, uint32_t addr, const char *text, uint32_t length) {
    bool holds = false;
    uint32_t st = holdsText(ctx, addr, text, length, &holds);
    // A failed comparison read returns before anything is erased.
    if (st || holds) return st;
    // Clears what an earlier write noted about its erased sector, so this write does not start
    // with a sector marked as done.
    ctx->erase.sector_erased = 0;
    ctx->erase.sector_address = 0;
    return ctx->_private.Write_Buffer_to_Flash(ctx, addr, reinterpret_cast<const uint8_t *>(text), length);
}

enum class Copy { Backup, Primary };

uint32_t storeTable(falctx *ctx, Copy copy) {
    ZY_CHECK_VALUE(ctx, "ctx", PART_MODULE);
    ZY_CHECK_VALUE(ctx->partition_table, "ctx->partition_table", PART_MODULE);
    // Offset 0 stands for no backup copy, and then there is nothing to store, which counts as
    // success.
    if (copy == Copy::Backup && ctx->backup_table_offset == 0) return 0;
    XmlBuffer xml;
    ZY_CHECK_VALUE(xml.bytes, "xml_buffer", PART_MODULE);
    uint32_t length = 0;
    uint32_t st = generateTable(ctx, xml.bytes, &length);
    if (st) return st;
    return storeText(ctx, copy == Copy::Backup ? ctx->backup_table_offset : ctx->partition_table_offset, xml.bytes,
                     length);
}

// A half-open range: end is the first address after it, so spans that merely touch do not overlap.
// 64 bits hold a base plus a size that would wrap in 32.
struct Span {
    uint64_t begin;
    uint64_t end;
    bool overlaps(const Span &o) const { return begin < o.end && o.begin < end; }
};

// The whole sectors a partition occupies (empty for a partition of no bytes).
Span sectorsOf(const ZYPAF_PartitionRecord &r, uint32_t sector) {
    // The sector size must not be 0. With sectors of 0x1000, base 0x20000 and maximum 0x1800 end
    // at 0x21800, which rounds up to 0x22000, so the span is 0x20000 to 0x22000.
    uint64_t end = static_cast<uint64_t>(r.base_offset) + r.maximum_size;
    end = (end + sector - 1) / sector * sector;
    uint64_t begin = r.base_offset / sector * sector;
    return {begin, r.maximum_size == 0 ? begin : end};
}

}  // namespace

// Returns 0 with the table filled from either copy. If neither can be used, the table is empty and
// the status and message are those of the primary copy.
uint32_t ZYPAF_ReadPartitionTable_XML(falctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", PART_MODULE);
    ZY_CHECK_VALUE(ctx->partition_table, "ctx->partition_table", PART_MODULE);
    XmlBuffer xml;
    ZY_CHECK_VALUE(xml.bytes, "xml_buffer", PART_MODULE);
    std::memset(ctx->partition_table, 0, sizeof *ctx->partition_table);
    uint32_t length = 0;
    uint32_t read_status = readStored(ctx, ctx->partition_table_offset, xml.bytes, &length);
    std::string error;
    uint32_t status = parseTable(ctx, xml.bytes, &error);
    // Only a copy that was read whole and does not parse is taken for a cut write.
    if (status != 0 && read_status == 0 && ctx->backup_table_offset != 0) {
        std::string backup_error;
        // Reuses the work buffer, since the primary text is of no further use. Afterwards buffer
        // and length describe the backup, which is what gets written back.
        if (readStored(ctx, ctx->backup_table_offset, xml.bytes, &length) == 0 &&
            parseTable(ctx, xml.bytes, &backup_error) == 0) {
            zyApiLog(
                "ZYPAF_ReadPartitionTable_XML - the table does not parse (%s); its backup copy at 0x%x is used "
                "and written back\n",
                error.c_str(), ctx->backup_table_offset);
            uint32_t st = storeText(ctx, ctx->partition_table_offset, xml.bytes, length);
            // Only logged: the table in memory is already good, and the backup remains in flash
            // for the next read.
            if (st) zyApiLog("Error on FAL call (%d) - storeText(ctx, ctx->partition_table_offset, xml_buffer)\n", st);
            return 0;
        }
    }
    if (status != 0) zyApiLog("Fatal error: %s in ZYPAF_ReadPartitionTable_XML\n", error.c_str());
    return status;
}

uint32_t ZYPAF_WritePartitionTable_XML(falctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", PART_MODULE);
    ZY_CHECK_VALUE(ctx->partition_table, "ctx->partition_table", PART_MODULE);
    XmlBuffer xml;
    ZY_CHECK_VALUE(xml.bytes, "xml_buffer", PART_MODULE);
    uint32_t length = 0;
    uint32_t st = generateTable(ctx, xml.bytes, &length);
    if (st) return st;
    bool unchanged = false;
    st = holdsText(ctx, ctx->partition_table_offset, xml.bytes, length, &unchanged);
    // An unchanged primary copy ends the call, without a look at the backup. A failed read ends it
    // too, before any erase.
    if (st || unchanged) return st;
    // The backup holds the new text whole before the primary copy is erased.
    if (ctx->backup_table_offset != 0) st = storeText(ctx, ctx->backup_table_offset, xml.bytes, length);
    // If the backup could not be stored, the primary copy is left alone and still holds the
    // previous table.
    return st ? st : storeText(ctx, ctx->partition_table_offset, xml.bytes, length);
}

uint32_t ZYPAF_StoreBackupTable(falctx *ctx) { return storeTable(ctx, Copy::Backup); }

uint32_t ZYPAF_StorePrimaryTable(falctx *ctx) { return storeTable(ctx, Copy::Primary); }

namespace {

// The record on its own: aligned, inside the flash, off the table's sectors.
bool placeIsSound(const falctx *ctx, const ZYPAF_PartitionRecord &r, char *why, size_t why_size) {
    const uint32_t sector = ctx->_low.flash_sector_size_bytes;
    // The zero test comes first because the modulo here and the divisions in sectorsOf would
    // divide by zero.
    if (sector == 0 || r.base_offset % sector != 0) {
        std::snprintf(why, why_size, "base_offset 0x%x is not aligned to the sector size 0x%x", r.base_offset, sector);
        return false;
    }
    const Span own = sectorsOf(r, sector);
    // The end is exclusive, so base 0xFF0000 with maximum 0x10000 ends exactly at 0x1000000 and
    // passes.
    if (r.maximum_size > ZYPAF_FLASH_SIZE || own.end > ZYPAF_FLASH_SIZE) {
        std::snprintf(why, why_size, "base_offset 0x%x with maximum_size 0x%x ends outside the flash", r.base_offset,
                      r.maximum_size);
        return false;
    }
    const Span table{ctx->partition_table_offset, static_cast<uint64_t>(ctx->partition_table_offset) + sector};
    const Span backup{ctx->backup_table_offset, static_cast<uint64_t>(ctx->backup_table_offset) + sector};
    // Each copy takes one sector. The backup is skipped at offset 0, since otherwise a flash
    // without one would lose its first sector to partitions.
    if (own.overlaps(table) || (ctx->backup_table_offset != 0 && own.overlaps(backup))) {
        std::snprintf(why, why_size, "base_offset 0x%x with maximum_size 0x%x lies on the partition table's sectors",
                      r.base_offset, r.maximum_size);
        return false;
    }
    return true;
}

}  // namespace

// The record must be an element of ctx->partition_table, because it is told from the others by its
// address; a copy would collide with its own original. why is written only when the result is
// false.
bool ZYPAF_CheckPartitionRecord(const falctx *ctx, const ZYPAF_PartitionRecord *record, char *why, size_t why_size) {
    if (!placeIsSound(ctx, *record, why, why_size)) return false;
    const uint32_t sector = ctx->_low.flash_sector_size_bytes;
    const Span own = sectorsOf(*record, sector);
    // A record refused on its own is never used, so it takes no flash from the others.
    char ignored[160];
    const ZYPAF_PartitionTable *t = ctx->partition_table;
    for (uint32_t i = 0; i < t->count && i < ZYPAF_MAX_PARTITIONS; ++i) {
        const ZYPAF_PartitionRecord &other = t->records[i];
        // Another record counts only if it overlaps and is sound by itself. Two sound records that
        // overlap are both refused, whichever is checked first.
        if (&other == record || !own.overlaps(sectorsOf(other, sector)) ||
            !placeIsSound(ctx, other, ignored, sizeof ignored))
            continue;
        std::snprintf(why, why_size, "it shares flash sectors with partition %u (base_offset 0x%x)", other.id,
                      other.base_offset);
        return false;
    }
    return true;
}
