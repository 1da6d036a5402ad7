/*
 * Keeps the flash image in one byte vector and changes it in two ways: raw writes replace bytes
 * outright, while page program and sector erase follow NOR rules and set a busy deadline from the
 * time the caller passes in. An operation that finds the chip busy is refused and changes nothing.
 * Whole images are exchanged with files by load() and save(), the latter working on the bytes it
 * is handed rather than on an instance.
 */
#include "board/Flash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/CameraConfig.h"
#include "Platform/Platform.h"
#include "board/FactoryImage.h"
#include "zyemu.h"

namespace zyemu {

Flash::Flash() : bytes_(kFlashSize, 0xFF) {}

Flash Flash::factory(const CameraConfig &cfg) {
    Flash f;
    f.writeWordRaw(kFlashUserIdAddr, cfg.user_id);
    f.writeWordRaw(kFlashSerialNumberAddr, cfg.serial_number);
    f.writeWordRaw(kFlashDeviceVersionAddr, kFactoryDeviceVersion);
    writeFactoryFiles(f);
    // The writes above moved the generation on; back at 0, a new image does not count as changed.
    f.generation_ = 0;
    return f;
}

void Flash::read(uint32_t addr, void *dst, uint32_t n) const {
    auto *out = static_cast<uint8_t *>(dst);
    // Four bytes read at 0xFFFFFE come from 0xFFFFFE, 0xFFFFFF, 0 and 1.
    for (uint32_t i = 0; i < n; ++i) out[i] = bytes_[(addr + i) % kFlashSize];
}

void Flash::writeRaw(uint32_t addr, const void *src, uint32_t n) {
    const auto *in = static_cast<const uint8_t *>(src);
    for (uint32_t i = 0; i < n; ++i) bytes_[(addr + i) % kFlashSize] = in[i];
    ++generation_;
}

bool Flash::programPage(uint32_t addr, const void *src, uint32_t n, uint64_t now_us) {
    if (busy(now_us)) return false;
    const auto *in = static_cast<const uint8_t *>(src);
    uint32_t page = (addr % kFlashSize) & ~(kFlashPageSize - 1);
    uint32_t pos = addr % kFlashPageSize;
    // Four bytes programmed at 0x1FE land at 0x1FE, 0x1FF, 0x100 and 0x101. The AND can only clear
    // bits: 0xF0 over 0x3C leaves 0x30.
    for (uint32_t i = 0; i < n; ++i) bytes_[page + (pos + i) % kFlashPageSize] &= in[i];
    busy_until_us_ = now_us + program_us_;
    ++generation_;
    return true;
}

bool Flash::eraseSector(uint32_t addr, uint64_t now_us) {
    if (busy(now_us)) return false;
    uint32_t sector = (addr % kFlashSize) & ~(kFlashSectorSize - 1);
    std::memset(&bytes_[sector], 0xFF, kFlashSectorSize);
    busy_until_us_ = now_us + erase_us_;
    ++generation_;
    return true;
}

void Flash::setTimings(uint64_t program_us, uint64_t erase_us) {
    program_us_ = program_us;
    erase_us_ = erase_us;
}

uint32_t Flash::readWord(uint32_t addr) const {
    uint8_t b[4];
    read(addr, b, 4);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

void Flash::writeWordRaw(uint32_t addr, uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 24)};
    writeRaw(addr, b, 4);
}

int Flash::load(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    // Read into a separate vector, so a failed load leaves the current image and generation alone.
    std::vector<uint8_t> data(kFlashSize);
    size_t got = std::fread(data.data(), 1, data.size(), f);
    // Reading one byte more exposes a file that is too long.
    int extra = std::fgetc(f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || got != kFlashSize || extra != EOF) return -2;
    bytes_.swap(data);
    ++generation_;
    return 0;
}

bool Flash::save(const std::string &path, const std::vector<uint8_t> &bytes, const char *tmp_tag, std::string *why) {
    std::string tmp = path + ".tmp." + std::to_string(plat::processId()) + tmp_tag;
    errno = 0;
    const bool written = plat::writeFileDurably(tmp.c_str(), bytes.data(), bytes.size());
    // Kept at once, as the clean-up below may change errno before the message is built.
    int error = errno;
    const bool ok = written && plat::replaceFile(tmp.c_str(), path.c_str());
    if (written && !ok) error = errno;
    if (!ok) {
        std::remove(tmp.c_str());
        // The platform's Windows calls leave errno alone.
        if (why) *why = (written ? "cannot rename " : "cannot write ") + tmp + (error ? ": " + std::string(std::strerror(error)) : "");
    }
    return ok;
}

}  // namespace zyemu
