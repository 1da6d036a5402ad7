#include "board/BoardInfo.h"

#include "board/Board.h"
#include "zyemu.h"

namespace zyemu {
namespace {

constexpr uint32_t kRegFirmware = 11;
constexpr uint32_t kRegDeviceIdLo = 20;
constexpr uint32_t kRegDeviceIdHi = 21;
constexpr uint32_t kRegTemperature = 33;
constexpr uint32_t kRegTimestampLo = 34;
constexpr uint32_t kRegTimestampHi = 35;
constexpr uint32_t kRegMetadataSelector = 44;
constexpr uint32_t kRegMetadataValue = 45;

BlockRegistrar registrar(order::kBoardInfo, [](Board &b) { return std::make_unique<BoardInfo>(b); });

}  // namespace

BoardInfo::BoardInfo(Board &board) : board_(board) {
    // Firmware version and temperature are plain read-only words (set through the back door).
    board.claim({kRegFirmware, "FIRMWARE_VERSION", Access::ReadOnly, kFactoryFirmwareVersion, nullptr});
    board.claim({kRegDeviceIdLo, "DEVICE_ID_LO", Access::ReadWrite, 0, this});
    board.claim({kRegDeviceIdHi, "DEVICE_ID_HI", Access::ReadOnly, 0, this});
    board.claim({kRegTemperature, "BOARD_TEMPERATURE", Access::ReadOnly, kFactoryTemperature, nullptr});
    board.claim({kRegTimestampLo, "TIMESTAMP_LO", Access::ReadOnly, 0, this});
    board.claim({kRegTimestampHi, "TIMESTAMP_HI", Access::ReadOnly, 0, this});
    board.claim({kRegMetadataSelector, "USER_METADATA_SELECTOR", Access::WriteOnly, 0, this});
    board.claim({kRegMetadataValue, "USER_METADATA_VALUE", Access::WriteOnly, 0, this});
}

// User ID 0x41420000 with serial number 7 gives 0x5A59414200000007. An ID set through
// setDeviceId() is lost here, and registers 20 and 21 read 0 until the next latch.
void BoardInfo::reset() {
    // A board's own number: "ZY" and the user ID's first two characters above the serial number.
    device_id_ = (uint64_t(0x5A590000u | (board_.config().user_id >> 16)) << 32) | board_.config().serial_number;
    latched_id_ = 0;
    timestamp_hi_ = 0;
    selector_ = 0;
    for (uint32_t &m : metadata_) m = 0;
}

uint64_t BoardInfo::timestamp() const { return board_.nowUs(); }

uint32_t BoardInfo::read(uint32_t reg) {
    switch (reg) {
    case kRegDeviceIdLo: return uint32_t(latched_id_);
    case kRegDeviceIdHi: return uint32_t(latched_id_ >> 32);
    case kRegTimestampLo: {
        // Reading the low word latches the high word, so the pair never tears.
        const uint64_t t = timestamp();
        timestamp_hi_ = uint32_t(t >> 32);
        return uint32_t(t);
    }
    case kRegTimestampHi: return timestamp_hi_;
    default: return 0;  // the metadata registers are write-only
    }
}

void BoardInfo::write(uint32_t reg, uint32_t value) {
    switch (reg) {
    case kRegDeviceIdLo:
        // A later setDeviceId() stays invisible to the registers until 1 is written again; other
        // values are ignored without a refusal.
        if (value == 1) latched_id_ = device_id_;
        return;
    case kRegMetadataSelector:
        // Keeps selector_ below 1024, so register 45 can index metadata_ without a check of its
        // own. A refused write leaves the previous selection in force.
        if (value >= kMetadataEntries) {
            board_.refuse("metadata selector beyond the entries");
            return;
        }
        selector_ = value;
        return;
    // The selector does not advance, so a second value overwrites the same entry.
    case kRegMetadataValue: metadata_[selector_] = value; return;
    default: board_.refuse("write to a read-only identity or timestamp word"); return;  // 21, 34, 35
    }
}

bool BoardInfo::peek(uint32_t reg, uint32_t *value) {
    switch (reg) {
    // Taken from the clock without touching timestamp_hi_, so a peek between the driver's two
    // reads cannot spoil its pair.
    case kRegTimestampLo: *value = uint32_t(timestamp()); return true;
    case kRegTimestampHi: *value = uint32_t(timestamp() >> 32); return true;
    case kRegMetadataSelector: *value = selector_; return true;
    case kRegMetadataValue: *value = metadata_[selector_]; return true;
    // Register 34 must not get here, because read() would move its latch; the ID words are read
    // without side effects.
    default: *value = read(reg); return true;
    }
}

}  // namespace zyemu
