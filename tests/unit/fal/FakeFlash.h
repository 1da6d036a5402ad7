// An in-memory NOR flash behind the three flash operations the flash file layer uses:
// programming only clears bits, an erase sets a whole 64 KiB sector to 0xFF.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Layers/FAL/FAL_ZY_Flash_Files_As_Fixed_Partitions.h"
#include "Platform/Platform.h"
#include "SAL/SAL.h"

struct FakeFlash {
    static constexpr uint32_t kSize = 16u << 20;
    static constexpr uint32_t kSector = 0x10000;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kSize, 0xFF);
    std::vector<uint32_t> erases;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    uint32_t reads = 0;
    uint32_t fail_writes_from = UINT32_MAX;  // index of the first write that fails
    uint32_t fail_reads = 0;
    // A cut: the first `cut_after` programs and erases work, every later one fails unchanged.
    uint32_t cut_after = UINT32_MAX;
    uint32_t changes = 0;
    bool cut() { return changes >= cut_after || (++changes, false); }

    // Erases the table sector and stores the text there.
    void putSector(uint32_t addr, const std::string &text) {
        std::memset(&bytes[addr & ~(kSector - 1)], 0xFF, kSector);
        put(addr, text);
    }
    void put(uint32_t addr, const std::string &text) { std::memcpy(&bytes[addr], text.data(), text.size()); }
    // The text as the layer stores it: its last word completed with zero bytes.
    void putStored(uint32_t addr, const std::string &text) {
        put(addr, text);
        for (size_t i = text.size(); i % 4 != 0; ++i) bytes[addr + i] = 0;
    }
    std::string text(uint32_t addr) const {
        const char *p = reinterpret_cast<const char *>(&bytes[addr]);
        size_t n = 0;
        while (addr + n < kSize && p[n] != '\0' && static_cast<uint8_t>(p[n]) != 0xFF) ++n;
        return std::string(p, n);
    }
};

// The context handed to the flash operations: a SAL context with the flash beside it.
struct FakeBoard {
    salctx sal;
    FakeFlash *flash;
};

inline FakeFlash *flashOf(salctx *c) { return reinterpret_cast<FakeBoard *>(c)->flash; }

inline uint32_t fakeWrite32(salctx *c, uint32_t addr, uint32_t value) {
    FakeFlash *f = flashOf(c);
    if (f->writes.size() >= f->fail_writes_from || f->cut()) return 43;
    f->writes.emplace_back(addr, value);
    for (int i = 0; i < 4; ++i) f->bytes[(addr + i) % FakeFlash::kSize] &= static_cast<uint8_t>(value >> (8 * i));
    return 0;
}

inline uint32_t fakeRead32(salctx *c, uint32_t addr, uint32_t *value) {
    FakeFlash *f = flashOf(c);
    if (f->fail_reads) return 43;
    ++f->reads;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(f->bytes[(addr + i) % FakeFlash::kSize]) << (8 * i);
    *value = v;
    return 0;
}

inline uint32_t fakeErase(salctx *c, uint32_t addr) {
    FakeFlash *f = flashOf(c);
    if (f->cut()) return 43;
    uint32_t sector = addr & ~(FakeFlash::kSector - 1);
    f->erases.push_back(sector);
    std::memset(&f->bytes[sector % FakeFlash::kSize], 0xFF, FakeFlash::kSector);
    return 0;
}

// Collects the diagnostics lines while alive.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() { plat::setDebugListener(&LogCapture::add, this); }
    ~LogCapture() { plat::setDebugListener(nullptr, nullptr); }
    static void add(void *self, const char *line) { static_cast<LogCapture *>(self)->lines.emplace_back(line); }
    bool has(const std::string &part) const {
        for (const std::string &l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// A flash file layer bound to a fake flash the way the device set-up binds it.
struct FalOnFakeFlash {
    std::unique_ptr<FakeFlash> own;
    FakeFlash &flash;
    FakeBoard board{};
    falctx fal{};

    // On a flash of its own, or on one that another layer uses too.
    explicit FalOnFakeFlash(FakeFlash *shared = nullptr)
        : own(shared ? nullptr : new FakeFlash()), flash(shared ? *shared : *own) {
        board.flash = &flash;
        FAL_ZYPAF_Init(&fal);
        fal._up.Set_PartitionTableOffset(&fal, FLASH_PARTITION_TABLE_OFFSET);
        FAL_ZYPAF_Set_LowContext(&fal, &board.sal);
        FAL_ZYPAF_Set_FlashSectorSize(&fal, FakeFlash::kSector);
        fal._low.Flash_Write32 = fakeWrite32;
        fal._low.Flash_Read32 = fakeRead32;
        fal._low.Flash_Sector_Erase = fakeErase;
    }
    ~FalOnFakeFlash() { fal._up.Free(&fal); }
    FalOnFakeFlash(const FalOnFakeFlash &) = delete;
    FalOnFakeFlash &operator=(const FalOnFakeFlash &) = delete;
};

// One record of the stored table text, in the stored format.
inline std::string partitionXml(const char *name, uint32_t id, uint32_t base, uint32_t saved, uint32_t max,
                                uint32_t flags) {
    char b[512];
    std::snprintf(b, sizeof b,
                  "\t<partition>\n\t\t<name>%s</name>\n\t\t<id>%u</id>\n\t\t<base_offset>0x%x</base_offset>\n"
                  "\t\t<saved_data_size>0x%x</saved_data_size>\n\t\t<maximum_size>0x%x</maximum_size>\n"
                  "\t\t<flags>0x%x</flags>\n\t</partition>\n",
                  name, id, base, saved, max, flags);
    return b;
}

inline std::string tableXml(const std::string &records) {
    return records.empty() ? "<partitions_table />\n" : "<partitions_table>\n" + records + "</partitions_table>\n";
}
