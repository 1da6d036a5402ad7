// A user NV memory write cut at any of its flash steps, as a process killed or a power cut
// leaves it: the next open reads the sector's old content or its new one, never a mix.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "Machine.h"
#include "Platform/Platform.h"
#include "SalFixture.h"
#include "board/Board.h"
#include "board/FlashEngine.h"

extern "C" const plat::DriverOps *zyplat_driver_entry();

namespace {

// The emulator's driver, dead from the moment the flash has changed `cut` times: every request
// after that fails, as none reaches a board whose host has gone.
struct CutDriver {
    static const plat::DriverOps *real;
    static int camera;
    static std::atomic<uint64_t> cut;
    static std::atomic<uint64_t> changes;
    static std::atomic<bool> dead;

    static uint64_t generation() {
        auto cam = zyemu::Machine::instance().camera(camera);
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        return cam->board().flash().generation();
    }
    static bool enumInterface(const plat::Guid &c, uint32_t i, char *path, size_t size) {
        return real->enumInterface(c, i, path, size);
    }
    static void *open(const char *path, uint32_t *error) { return real->open(path, error); }
    static void close(void *file) { real->close(file); }
    static bool ioctl(void *file, uint32_t code, const void *in, uint32_t in_size, void *out, uint32_t out_size,
                      uint32_t *returned, uint32_t *error) {
        if (dead) {
            *error = plat::kErrorFileNotFound;
            return false;
        }
        const uint64_t before = generation();
        const bool ok = real->ioctl(file, code, in, in_size, out, out_size, returned, error);
        if (generation() != before && ++changes >= cut) dead = true;
        return ok;
    }
};
const plat::DriverOps *CutDriver::real = nullptr;
int CutDriver::camera = -1;
std::atomic<uint64_t> CutDriver::cut{0};
std::atomic<uint64_t> CutDriver::changes{0};
std::atomic<bool> CutDriver::dead{false};
const plat::DriverOps kCutOps = {CutDriver::enumInterface, CutDriver::open, CutDriver::close, CutDriver::ioctl};

constexpr uint32_t kWord = 5;
constexpr uint32_t kNew = 0xA5A55A5A;

class SalNVMemCut : public SalTest {
protected:
    void TearDown() override {
        plat::setDriverForTesting(nullptr);
        SalTest::TearDown();
    }
    std::vector<uint32_t> sector(uint32_t addr) {
        std::vector<uint32_t> words(USER_NV_MEM_WORDS);
        EXPECT_EQ(zyemu_flash_read(cam_, addr, words.data(), 4 * USER_NV_MEM_WORDS), 0);
        return words;
    }
    void putSector(uint32_t addr, const std::vector<uint32_t> &words) {
        ASSERT_EQ(zyemu_flash_write(cam_, addr, words.data(), 4 * USER_NV_MEM_WORDS), 0);
    }
    // Opens again with the driver cut after `cut` flash changes (0: never) and runs the write.
    uint32_t writeCutAfter(uint64_t cut) {
        close();
        CutDriver::real = zyplat_driver_entry();
        CutDriver::camera = cam_;
        CutDriver::cut = cut == 0 ? ~uint64_t{0} : cut;
        CutDriver::changes = 0;
        CutDriver::dead = false;
        plat::setDriverForTesting(&kCutOps);
        open();
        EXPECT_EQ(sal_.SetUserNVMemAddr(&ctx_, kWord), ZY_STATUS_OK);
        const uint32_t status = sal_.SetUserNVMemDat(&ctx_, kNew);
        close();
        plat::setDriverForTesting(nullptr);
        {
            // The next process finds the chip idle: the busy time of the step that was cut is over.
            auto cam = zyemu::Machine::instance().camera(cam_);
            std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
            auto *engine = cam->board().find<zyemu::FlashEngine>();
            engine->reset();
            engine->setBusy(0, 0, 0);  // each erase ready at its first look: 50 ms, not 150
        }
        open();
        return status;
    }
};

TEST_F(SalNVMemCut, AWriteCutAtAnyFlashStepReadsBackOldOrNew) {
    // A few words at both ends, the rest erased: the journal is short, and a user sector cut
    // before its last word differs from both contents.
    std::vector<uint32_t> old_words(USER_NV_MEM_WORDS, 0xFFFFFFFFu);
    for (uint32_t i : {0u, 1u, 2u, 3u, USER_NV_MEM_WORDS - 1}) old_words[i] = 0x01010101u * (i % 251 + 1);
    std::vector<uint32_t> new_words = old_words;
    new_words[kWord] = kNew;
    const std::vector<uint32_t> erased(USER_NV_MEM_WORDS, 0xFFFFFFFFu);

    ASSERT_EQ(zyemu_flash_set_busy(cam_, 0, 0, 0), 0);
    putSector(FLASH_MEM_USER_SPACE, old_words);
    ASSERT_EQ(writeCutAfter(0), ZY_STATUS_OK);
    const uint64_t steps = CutDriver::changes;
    ASSERT_EQ(sector(FLASH_MEM_USER_SPACE), new_words);
    ASSERT_GT(steps, uint64_t{USER_NV_MEM_WORDS});
    // Every step of the first 16 (the journal, the user sector's erase, its first words) and the
    // last 4, and every 4096th: the steps between each program one more word of the user sector.
    std::vector<uint64_t> cuts;
    for (uint64_t c = 1; c < steps; ++c)
        if (c <= 16 || c + 4 >= steps || c % 4096 == 0) cuts.push_back(c);

    for (uint64_t cut : cuts) {
        putSector(FLASH_MEM_USER_SPACE, old_words);
        putSector(FLASH_MEM_USER_JOURNAL, erased);
        putSector(FLASH_MEM_USER_JOURNAL_STATE, erased);
        writeCutAfter(cut);
        ASSERT_TRUE(CutDriver::dead) << "cut " << cut;
        // The next open's first access settles what the cut left.
        ASSERT_EQ(sal_.SetUserNVMemAddr(&ctx_, kWord), ZY_STATUS_OK);
        uint32_t value = 0;
        ASSERT_EQ(sal_.GetUserNVMemDat(&ctx_, &value), ZY_STATUS_OK) << "cut " << cut;
        const std::vector<uint32_t> now = sector(FLASH_MEM_USER_SPACE);
        EXPECT_TRUE(now == old_words || now == new_words) << "cut " << cut << " of " << steps;
        EXPECT_EQ(value, now[kWord]) << "cut " << cut;
        EXPECT_EQ(sector(FLASH_MEM_USER_JOURNAL), erased) << "cut " << cut;
        EXPECT_EQ(sector(FLASH_MEM_USER_JOURNAL_STATE), erased) << "cut " << cut;
    }
}

}  // namespace
