// The operation table: slot order, what the board fill stores, the reserved slots.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "DebugLines.h"
#include "SAL/SAL.h"

namespace {

// Pins the layout of salhand as a run of pointer-sized entries and checks what SAL_WK_InitHandlers
// stores in it. A list of member names, offsets and expected indexes drives the order check, and
// its names label failures when a filled table is walked by index. The fill tests begin with a
// zeroed table, so an entry that is still null afterwards was not stored. The later tests call the
// reserved entries and the flash query and compare status codes and logged argument errors.
struct Slot {
    const char *name;
    size_t offset;
    size_t slot;
};

// The label and the offset come from the same token, so a renamed or removed member stops the
// build instead of leaving a stale row. The slot number is typed by hand and is the independent
// expectation.
#define SLOT(n, s) \
    Slot { #n, offsetof(salhand, n), s }

const Slot kSlots[] = {
    SLOT(StopAcquisition, 0),
    SLOT(GetDeviceType, 1),
    SLOT(GetDeviceModelName, 2),
    SLOT(GetDeviceFamilyName, 3),
    SLOT(GetDeviceVersion, 4),
    SLOT(GetDeviceFirmwareVersion, 5),
    SLOT(GetDeviceSerialNumber, 6),
    SLOT(GetDeviceID, 7),
    SLOT(GetDeviceUserID, 8),
    SLOT(GetDeviceTemperatureSelector, 9),
    SLOT(GetDeviceTemperatureOffset, 10),
    SLOT(GetDeviceTemperature, 11),
    SLOT(GetDeviceTimestamp, 12),
    SLOT(GetDmaPendingCount, 13),
    SLOT(GetDmaCompletion, 14),
    SLOT(GetExposure, 15),
    SLOT(GetFOT, 16),
    SLOT(GetGain, 17),
    SLOT(GetFreq, 18),
    SLOT(GetAcquisitionFrameCount, 19),
    SLOT(GetAcquisitionFrameLost, 20),
    SLOT(GetAcquisitionFrameUnderrun, 21),
    SLOT(GetBlackLevelOffset, 22),
    SLOT(GetWidth, 23),
    SLOT(GetOffsetX, 24),
    SLOT(GetHeight, 25),
    SLOT(GetOffsetY, 26),
    SLOT(GetOutputMode, 27),
    SLOT(SetDeviceTemperatureSelector, 28),
    SLOT(SetDeviceTemperatureOffset, 29),
    SLOT(SetDeviceUserID, 30),
    SLOT(SetDeviceSerialNumber, 31),
    SLOT(SetDeviceVersion, 32),
    SLOT(FlushQueue, 33),
    SLOT(QueueBuffer, 34),
    SLOT(InitSensorDefaults, 35),
    SLOT(InitSensor, 36),
    SLOT(ResetSensor, 37),
    SLOT(Spare38, 38),
    SLOT(Spare39, 39),
    SLOT(Spare40, 40),
    SLOT(StartAcquisition, 41),
    SLOT(StreamStop, 42),
    SLOT(SetExposure, 43),
    SLOT(SetFOT, 44),
    SLOT(SetGain, 45),
    SLOT(SetFreq, 46),
    SLOT(SetAcquisitionFrameCount, 47),
    SLOT(SetAcquisitionFrameBurstCount, 48),
    SLOT(SetBlackLevelOffset, 49),
    SLOT(SetAcquisitionExposureMode, 50),
    SLOT(SetTestImage, 51),
    SLOT(SetUserMetadataSelector, 52),
    SLOT(SetUserMetadataValue, 53),
    SLOT(SetWidth, 54),
    SLOT(SetOffsetX, 55),
    SLOT(SetHeight, 56),
    SLOT(SetOffsetY, 57),
    SLOT(SetOutputMode, 58),
    SLOT(SetUserNVMemAddr, 59),
    SLOT(SetUserNVMemDat, 60),
    SLOT(GetUserNVMemAddr, 61),
    SLOT(GetUserNVMemDat, 62),
    SLOT(SetLineSelector, 63),
    SLOT(SetLineMode, 64),
    SLOT(SetLineInverter, 65),
    SLOT(SetLineSource, 66),
    SLOT(GetLineSelector, 67),
    SLOT(GetLineMode, 68),
    SLOT(GetLineInverter, 69),
    SLOT(GetLineSource, 70),
    SLOT(GetLineStatus, 71),
    SLOT(GetLineStatusAll, 72),
    SLOT(SetUserOutputSelector, 73),
    SLOT(SetUserOutputValue, 74),
    SLOT(SetUserOutputValueAll, 75),
    SLOT(SetUserOutputValueAllMask, 76),
    SLOT(GetUserOutputSelector, 77),
    SLOT(GetUserOutputValue, 78),
    SLOT(GetUserOutputValueAll, 79),
    SLOT(GetUserOutputValueAllMask, 80),
    SLOT(SetTriggerSelector, 81),
    SLOT(SetTriggerMode, 82),
    SLOT(SetTriggerSource, 83),
    SLOT(SetTriggerActivation, 84),
    SLOT(SetTriggerOverlap, 85),
    SLOT(GetTriggerSelector, 86),
    SLOT(GetTriggerMode, 87),
    SLOT(GetTriggerSource, 88),
    SLOT(GetTriggerActivation, 89),
    SLOT(GetTriggerOverlap, 90),
    SLOT(Flash_Write32, 91),
    SLOT(Flash_Read32, 92),
    SLOT(Flash_Sector_Erase, 93),
    SLOT(TwoWireTransfer, 94),
};

// The slots a sensor model fills; the board leaves them empty.
const std::set<size_t> kModelSlots = {15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 35, 36,
                                      37, 43, 44, 45, 46, 47, 48, 49, 50, 51, 54, 55, 56, 57, 58};

// Reads the table as an array of object pointers. This works as long as each member is one pointer
// wide with no padding, which the next test checks. Nothing checks i, so callers keep it below 95.
void *slotAt(const salhand &t, size_t i) { return reinterpret_cast<void *const *>(&t)[i]; }

TEST(SalTable, NinetyFiveSlotsInOrder) {
    // The size check catches a member added behind the last slot, which the offsets of the listed
    // members would not show.
    EXPECT_EQ(sizeof(salhand), 95 * sizeof(void *));
    // A missing row would leave its member unchecked and shift later labels, so a wrong count ends
    // the test here.
    ASSERT_EQ(sizeof kSlots / sizeof kSlots[0], 95u);
    // With 8-byte pointers, GetExposure in slot 15 must sit at offset 120.
    for (const Slot &s : kSlots) EXPECT_EQ(s.offset, s.slot * sizeof(void *)) << s.name;
}

TEST(SalTable, ContextFieldsInOrder) {
    const size_t offsets[] = {
        offsetof(salctx, dalctx),
        offsetof(salctx, dalhand),
        offsetof(salctx, width),
        offsetof(salctx, height),
        offsetof(salctx, offset_x),
        offsetof(salctx, offset_y),
        offsetof(salctx, output_mode),
        offsetof(salctx, sensor_kind),
        offsetof(salctx, User_NVMem_Addr),
        offsetof(salctx, frequency),
        offsetof(salctx, temperature_selector),
        offsetof(salctx, temperature_offset),
        offsetof(salctx, sensor_register_width),
    };
    // Comparing neighbours is enough to prove the whole order, while field sizes and padding stay
    // free. The index printed is that of the later field: a failure at 7 means sensor_kind does
    // not come after output_mode.
    for (size_t i = 1; i < sizeof offsets / sizeof offsets[0]; ++i) EXPECT_LT(offsets[i - 1], offsets[i]) << i;
}

TEST(SalTable, BoardFillStoresBoardSlotsOnly) {
    salhand t{};
    SAL_WK_InitHandlers(&t);
    for (size_t i = 0; i < 95; ++i) {
        // The set holds 30 slots, so 65 of the 95 must be filled. Slots 52 and 53, the user
        // metadata setters, lie between model slots but belong to the board.
        if (kModelSlots.count(i))
            EXPECT_EQ(slotAt(t, i), nullptr) << kSlots[i].name;
        else
            EXPECT_NE(slotAt(t, i), nullptr) << kSlots[i].name;
    }
}

// These two supply addresses to compare; the test does not call them, so their results do not
// matter.
uint32_t modelInit(salctx *) { return 7; }
uint32_t modelWidth(salctx *, uint32_t *) { return 8; }

TEST(SalTable, BoardFillLeavesOtherEntriesAsTheyWere) {
    salhand t{};
    t.InitSensor = modelInit;
    t.GetWidth = modelWidth;
    // The fill runs after the two entries are set. A fill that cleared the table first would pass
    // the test above, where the table is already zero, but fail here.
    SAL_WK_InitHandlers(&t);
    EXPECT_EQ(t.InitSensor, &modelInit);
    EXPECT_EQ(t.GetWidth, &modelWidth);
}

TEST(SalTable, ReservedSlotsAreNotImplemented) {
    salhand t{};
    SAL_WK_InitHandlers(&t);
    salctx ctx{};
    using Entry = uint32_t (*)(salctx *);
    // These four entries take just the context, so one function type fits them and a single loop
    // can call them.
    const Entry reserved[] = {t.Spare38, t.Spare39, t.Spare40, t.StreamStop};
    DebugLines log;
    for (Entry e : reserved) {
        EXPECT_EQ(e(&ctx), ZY_STATUS_NOT_IMPLEMENTED);
        // A null context is refused before the not-implemented answer is given, so the two calls
        // return different codes.
        EXPECT_EQ(e(nullptr), ZY_STATUS_BAD_ARGUMENT);
    }
    const auto lines = log.lines();
    // Eight calls leave four lines: one for each null context and none for the calls that had a
    // valid one.
    ASSERT_EQ(lines.size(), 4u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Whatever follows the module name is left open.
    for (const std::string &l : lines)
        EXPECT_EQ(l.rfind("zyApi: Fatal error: value (ctx) is zero in:SAL\\SAL_WK:", 0), 0u) << l;
}

TEST(SalTable, FlashGeometry) {
    flash_info info{};
    ASSERT_EQ(SAL_WK_GetFlashInfo(&info), ZY_STATUS_OK);
    // 0x800000 / 0x10000 = 128, so the partition table begins on a sector boundary.
    EXPECT_EQ(info.partition_table_offset, 0x800000u);
    EXPECT_EQ(info.reserved, 0x10000u);
    EXPECT_EQ(info.sector_size, 0x10000u);
    DebugLines log;
    EXPECT_EQ(SAL_WK_GetFlashInfo(nullptr), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(log.contains("Fatal error: value (flash_info) is zero in:SAL\\SAL_WK:"));
}

}  // namespace
