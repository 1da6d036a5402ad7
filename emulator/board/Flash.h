// The board's 16 MiB SPI NOR flash as bytes: erase sets 0xFF, programming can
// only clear bits. Program and erase keep the chip busy for a while of board
// time. Used with the board lock held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zyemu {

struct CameraConfig;

constexpr uint32_t kFlashSize = 16u << 20;
constexpr uint32_t kFlashSectorSize = 0x10000;
constexpr uint32_t kFlashPageSize = 256;

constexpr uint32_t kFlashUserIdAddr = 0xFC0000;
constexpr uint32_t kFlashUserSpaceAddr = 0xFD0000;
constexpr uint32_t kFlashSerialNumberAddr = 0xFE0000;
constexpr uint32_t kFlashDeviceVersionAddr = 0xFF0000;
constexpr uint32_t kFactoryDeviceVersion = 0x00000100;  // "01.00"

class Flash {
public:
    Flash();  // erased throughout

    // Identity words, each at the start of its sector; the rest erased.
    static Flash factory(const CameraConfig &cfg);

    // Raw bytes; addresses wrap at 16 MiB as the chip's 24-bit address does.
    void read(uint32_t addr, void *dst, uint32_t n) const;
    // Back door: bytes replaced as they are, no NOR rules, no busy time.
    void writeRaw(uint32_t addr, const void *src, uint32_t n);

    // Page program: bits of src clear bits of the flash, within one 256-byte
    // page (the address wraps inside the page). false when the chip is busy.
    bool programPage(uint32_t addr, const void *src, uint32_t n, uint64_t now_us);
    // Erases the 64 KiB sector holding addr. false when the chip is busy.
    bool eraseSector(uint32_t addr, uint64_t now_us);
    bool busy(uint64_t now_us) const { return now_us < busy_until_us_; }
    void setTimings(uint64_t program_us, uint64_t erase_us);

    // Identity words are kept little-endian: the byte at the lowest address is
    // the least significant, which is what the library's reversal of the SPI
    // data word reads back.
    uint32_t readWord(uint32_t addr) const;
    void writeWordRaw(uint32_t addr, uint32_t value);

    // Every change moves the generation on; persistence compares it.
    uint64_t generation() const { return generation_; }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

    // A flash file is exactly 16 MiB of flash bytes in address order.
    // load: 0, or -1 when missing, -2 when unreadable or of another size.
    int load(const std::string &path);
    // Written to a temporary file beside the target, then renamed over it.
    // tmp_tag tells the temporary file apart from one a cut save of this process still holds open.
    // A failed save leaves the file as it was and says why in *why.
    static bool save(const std::string &path, const std::vector<uint8_t> &bytes, const char *tmp_tag = "",
                     std::string *why = nullptr);

private:
    std::vector<uint8_t> bytes_;
    uint64_t busy_until_us_ = 0;
    uint64_t program_us_ = 5;
    uint64_t erase_us_ = 1000;
    uint64_t generation_ = 0;
};

}  // namespace zyemu
