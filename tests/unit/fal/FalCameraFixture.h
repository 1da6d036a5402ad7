// The flash file layer bound to an emulated camera's SAL the way the device set-up binds it;
// the camera's flash holds the factory files.
#pragma once

#include <string>
#include <vector>

#include "../sal/SalFixture.h"
#include "FactoryTexts.h"
#include "Layers/FAL/FAL_ZY_Flash_Files_As_Fixed_Partitions.h"

// Joins the file layer to the SAL of an emulated camera, so that a test can act through the layer
// and then look at the flash behind its back. Set-up takes the table offset and sector size from
// the camera's own flash information and hands the SAL's read, write and erase functions to the
// layer. The layer is freed before the base tear-down, while the SAL context it points to still
// exists.
class FalCameraTest : public SalTest {
protected:
    void SetUp() override {
        SalTest::SetUp();
        flash_info info{};
        ASSERT_EQ(SAL_WK_GetFlashInfo(&info), 0u);
        ASSERT_EQ(FAL_ZYPAF_Init(&fal_), 0u);
        fal_._up.Set_PartitionTableOffset(&fal_, info.partition_table_offset);
        FAL_ZYPAF_Set_LowContext(&fal_, &ctx_);
        FAL_ZYPAF_Set_FlashSectorSize(&fal_, info.sector_size);
        fal_._low.Flash_Write32 = sal_.Flash_Write32;
        fal_._low.Flash_Read32 = sal_.Flash_Read32;
        fal_._low.Flash_Sector_Erase = sal_.Flash_Sector_Erase;
    }
    void TearDown() override {
        fal_._up.Free(&fal_);
        SalTest::TearDown();
    }
    std::vector<uint8_t> flashBytes(uint32_t addr, uint32_t n) {
        std::vector<uint8_t> b(n);
        EXPECT_EQ(zyemu_flash_read(cam_, addr, b.data(), n), 0);
        return b;
    }
    std::string flashText(uint32_t addr) {
        // One sector is read; the text ends at the first zero padding byte or erased 0xFF byte, or
        // at the sector's end if there is neither.
        std::vector<uint8_t> b = flashBytes(addr, 0x10000);
        size_t n = 0;
        while (n < b.size() && b[n] != 0 && b[n] != 0xFF) ++n;
        return std::string(b.begin(), b.begin() + static_cast<long>(n));
    }
    falctx fal_{};
};
