// Sensor abstraction layer: the per-device context and the table of 95 operations
// through which the upper layers drive a camera board and its sensor.
#pragma once

#include <cstdint>

#include "DAL/DAL_PCIe.h"

// Puts different camera sensors behind one table of function pointers, so that upper layers make
// the same calls whichever sensor is fitted. A sensor model starts from the board's entries and
// replaces those where its sensor differs; calls then go through the table with a shared context.
// That context carries the window, clock and selectors from one call to the next, and its driver
// pointers lead to the hardware. Board and sensor code share the register numbers and the flash
// map, so a change to either reaches both.
struct DAL_PCIe_Buffer;  // DAL: the record a buffer handle points to

// Later calls depend on what earlier ones stored here: the window setters check a new value
// against the other stored ones, the sensor temperature needs frequency, and
// SAL_CMV20000_ApplyWindow rebuilds the hardware window from these fields. Writing a window field
// by hand skips the setters' checks and does not reach the hardware until a window is applied.
struct salctx {
    struct dalctx *dalctx;
    // Holds the driver's SetReg and GetReg, which take dalctx as their first argument. Check
    // SAL_HasRegisterAccess before calling them directly.
    struct dalhand *dalhand;
    uint32_t width;
    uint32_t height;
    uint32_t offset_x;
    uint32_t offset_y;
    uint32_t output_mode;
    uint32_t sensor_kind;  // 2 = CMV20000, 3 = the 4096-column sensor
    uint32_t User_NVMem_Addr;
    // The metadata entry the application selected last (0 after open, as the board starts);
    // applying a window uses the selector register and puts this one back.
    uint32_t user_metadata_selector;
    // 1 once this open has finished or dropped a user NV memory rewrite that an earlier one left.
    uint32_t user_nvmem_settled;
    // Must be above zero for a sensor temperature, which divides by it. SAL_CMV20000_SetFreq
    // stores the achieved clock; the 4096-column model stores its fixed 240 MHz in
    // InitSensorDefaults.
    float frequency;                // LVDS clock in MHz
    uint32_t temperature_selector;  // 0 = sensor, 1 = board
    // Subtracted from the sensor reading; the board reading ignores it.
    float temperature_offset;
    uint16_t sensor_register_width;  // 8 or 16
};

constexpr uint32_t SAL_SENSOR_KIND_CMV20000 = 2;
constexpr uint32_t SAL_SENSOR_KIND_4096 = 3;

// The table of operations, in slot order. Every entry returns a status and takes the context first.
struct salhand {
    // Can block for about six seconds, as the board's version polls for a normal stop and then for
    // a forced one.
    uint32_t (*StopAcquisition)(salctx *ctx);                                         // 0
    // In the text entries size holds the buffer's capacity on input, and a text that fills the
    // buffer has no terminator.
    uint32_t (*GetDeviceType)(salctx *ctx, char *buffer, uint32_t *size);             // 1
    uint32_t (*GetDeviceModelName)(salctx *ctx, char *buffer, uint32_t *size);        // 2
    uint32_t (*GetDeviceFamilyName)(salctx *ctx, char *buffer, uint32_t *size);       // 3
    uint32_t (*GetDeviceVersion)(salctx *ctx, char *buffer, uint32_t *size);          // 4
    uint32_t (*GetDeviceFirmwareVersion)(salctx *ctx, char *buffer, uint32_t *size);  // 5
    uint32_t (*GetDeviceSerialNumber)(salctx *ctx, uint32_t *value);                  // 6
    uint32_t (*GetDeviceID)(salctx *ctx, uint64_t *value);                            // 7
    uint32_t (*GetDeviceUserID)(salctx *ctx, uint32_t *value);                        // 8
    uint32_t (*GetDeviceTemperatureSelector)(salctx *ctx, uint32_t *value);           // 9
    // The float's bit pattern travels in the integer: 1.5f is delivered as 0x3FC00000. Copy the
    // bits back into a float; a numeric conversion gives a meaningless number.
    uint32_t (*GetDeviceTemperatureOffset)(salctx *ctx, uint32_t *value);             // 10 (bits of an f32)
    uint32_t (*GetDeviceTemperature)(salctx *ctx, float *value);                      // 11
    uint32_t (*GetDeviceTimestamp)(salctx *ctx, uint64_t *value);                     // 12
    uint32_t (*GetDmaPendingCount)(salctx *ctx, uint32_t *value);                     // 13
    uint32_t (*GetDmaCompletion)(salctx *ctx, uint32_t *high, uint32_t *low);         // 14
    uint32_t (*GetExposure)(salctx *ctx, uint32_t *microseconds);                     // 15
    uint32_t (*GetFOT)(salctx *ctx, uint32_t *value);                                 // 16
    uint32_t (*GetGain)(salctx *ctx, uint32_t *value);                                // 17
    uint32_t (*GetFreq)(salctx *ctx, float *mhz);                                     // 18
    uint32_t (*GetAcquisitionFrameCount)(salctx *ctx, uint32_t *value);               // 19
    uint32_t (*GetAcquisitionFrameLost)(salctx *ctx, uint32_t *value);                // 20
    uint32_t (*GetAcquisitionFrameUnderrun)(salctx *ctx, uint32_t *value);            // 21
    uint32_t (*GetBlackLevelOffset)(salctx *ctx, uint32_t *value);                    // 22
    uint32_t (*GetWidth)(salctx *ctx, uint32_t *value);                               // 23
    uint32_t (*GetOffsetX)(salctx *ctx, uint32_t *value);                             // 24
    uint32_t (*GetHeight)(salctx *ctx, uint32_t *value);                              // 25
    uint32_t (*GetOffsetY)(salctx *ctx, uint32_t *value);                             // 26
    uint32_t (*GetOutputMode)(salctx *ctx, uint32_t *value);                          // 27
    uint32_t (*SetDeviceTemperatureSelector)(salctx *ctx, uint32_t value);            // 28
    uint32_t (*SetDeviceTemperatureOffset)(salctx *ctx, uint32_t *value);             // 29 (bits of an f32)
    uint32_t (*SetDeviceUserID)(salctx *ctx, uint32_t value);                         // 30
    uint32_t (*SetDeviceSerialNumber)(salctx *ctx, uint32_t value);                   // 31
    uint32_t (*SetDeviceVersion)(salctx *ctx, uint32_t value);                        // 32
    uint32_t (*FlushQueue)(salctx *ctx, uint32_t operation);                          // 33
    // Claims the record for the camera; queueing it again fails until its held flag is cleared.
    uint32_t (*QueueBuffer)(salctx *ctx, DAL_PCIe_Buffer *record);                    // 34
    uint32_t (*InitSensorDefaults)(salctx *ctx);                                      // 35
    uint32_t (*InitSensor)(salctx *ctx);                                              // 36
    uint32_t (*ResetSensor)(salctx *ctx);                                             // 37
    uint32_t (*Spare38)(salctx *ctx);                                                 // 38
    uint32_t (*Spare39)(salctx *ctx);                                                 // 39
    uint32_t (*Spare40)(salctx *ctx);                                                 // 40
    uint32_t (*StartAcquisition)(salctx *ctx);                                        // 41
    uint32_t (*StreamStop)(salctx *ctx);                                              // 42
    uint32_t (*SetExposure)(salctx *ctx, uint32_t microseconds);                      // 43
    uint32_t (*SetFOT)(salctx *ctx, uint32_t value);                                  // 44
    uint32_t (*SetGain)(salctx *ctx, uint32_t value);                                 // 45
    // The achieved clock overwrites the caller's float, so keep a copy if the request is needed
    // later. With the CMV20000 model a failure can come after the clock has changed, when the link
    // does not train.
    uint32_t (*SetFreq)(salctx *ctx, float *mhz);                              // 46 (in: requested, out: achieved)
    uint32_t (*SetAcquisitionFrameCount)(salctx *ctx, uint32_t value);         // 47
    uint32_t (*SetAcquisitionFrameBurstCount)(salctx *ctx, uint32_t value);    // 48
    uint32_t (*SetBlackLevelOffset)(salctx *ctx, uint32_t value);              // 49
    uint32_t (*SetAcquisitionExposureMode)(salctx *ctx, uint32_t value);       // 50
    uint32_t (*SetTestImage)(salctx *ctx, uint32_t value);                     // 51
    uint32_t (*SetUserMetadataSelector)(salctx *ctx, uint32_t value);          // 52
    uint32_t (*SetUserMetadataValue)(salctx *ctx, uint32_t value);             // 53
    // Size and offset limit each other, so order matters when both change: shrink the width before
    // raising the offset, and lower the offset before widening. On the CMV20000 a width of 5120
    // refuses an offset of 16.
    uint32_t (*SetWidth)(salctx *ctx, uint32_t value);                         // 54
    uint32_t (*SetOffsetX)(salctx *ctx, uint32_t value);                       // 55
    uint32_t (*SetHeight)(salctx *ctx, uint32_t value);                        // 56
    uint32_t (*SetOffsetY)(salctx *ctx, uint32_t value);                       // 57
    uint32_t (*SetOutputMode)(salctx *ctx, uint32_t value);                    // 58
    uint32_t (*SetUserNVMemAddr)(salctx *ctx, uint32_t value);                 // 59
    uint32_t (*SetUserNVMemDat)(salctx *ctx, uint32_t value);                  // 60
    uint32_t (*GetUserNVMemAddr)(salctx *ctx, uint32_t *value);                // 61
    uint32_t (*GetUserNVMemDat)(salctx *ctx, uint32_t *value);                 // 62
    uint32_t (*SetLineSelector)(salctx *ctx, uint32_t value);                  // 63
    uint32_t (*SetLineMode)(salctx *ctx, uint32_t value);                      // 64
    uint32_t (*SetLineInverter)(salctx *ctx, uint32_t value);                  // 65
    uint32_t (*SetLineSource)(salctx *ctx, uint32_t value);                    // 66
    uint32_t (*GetLineSelector)(salctx *ctx, uint32_t *value);                 // 67
    uint32_t (*GetLineMode)(salctx *ctx, uint32_t *value);                     // 68
    uint32_t (*GetLineInverter)(salctx *ctx, uint32_t *value);                 // 69
    uint32_t (*GetLineSource)(salctx *ctx, uint32_t *value);                   // 70
    uint32_t (*GetLineStatus)(salctx *ctx, uint32_t *value);                   // 71
    uint32_t (*GetLineStatusAll)(salctx *ctx, uint32_t *value);                // 72
    uint32_t (*SetUserOutputSelector)(salctx *ctx, uint32_t value);            // 73
    uint32_t (*SetUserOutputValue)(salctx *ctx, uint32_t value);               // 74
    uint32_t (*SetUserOutputValueAll)(salctx *ctx, uint32_t value);            // 75
    uint32_t (*SetUserOutputValueAllMask)(salctx *ctx, uint32_t value);        // 76
    uint32_t (*GetUserOutputSelector)(salctx *ctx, uint32_t *value);           // 77
    uint32_t (*GetUserOutputValue)(salctx *ctx, uint32_t *value);              // 78
    uint32_t (*GetUserOutputValueAll)(salctx *ctx, uint32_t *value);           // 79
    uint32_t (*GetUserOutputValueAllMask)(salctx *ctx, uint32_t *value);       // 80
    uint32_t (*SetTriggerSelector)(salctx *ctx, uint32_t value);               // 81
    uint32_t (*SetTriggerMode)(salctx *ctx, uint32_t value);                   // 82
    uint32_t (*SetTriggerSource)(salctx *ctx, uint32_t value);                 // 83
    uint32_t (*SetTriggerActivation)(salctx *ctx, uint32_t value);             // 84
    uint32_t (*SetTriggerOverlap)(salctx *ctx, uint32_t value);                // 85
    uint32_t (*GetTriggerSelector)(salctx *ctx, uint32_t *value);              // 86
    uint32_t (*GetTriggerMode)(salctx *ctx, uint32_t *value);                  // 87
    uint32_t (*GetTriggerSource)(salctx *ctx, uint32_t *value);                // 88
    uint32_t (*GetTriggerActivation)(salctx *ctx, uint32_t *value);            // 89
    uint32_t (*GetTriggerOverlap)(salctx *ctx, uint32_t *value);               // 90
    uint32_t (*Flash_Write32)(salctx *ctx, uint32_t address, uint32_t value);  // 91
    uint32_t (*Flash_Read32)(salctx *ctx, uint32_t address, uint32_t *value);  // 92
    // Clears a whole 64 KiB sector, not one word; anything else in it that must survive has to be
    // saved first.
    uint32_t (*Flash_Sector_Erase)(salctx *ctx, uint32_t address);             // 93
    uint32_t (*TwoWireTransfer)(salctx *ctx, uint8_t device_address, uint8_t read_flag, uint8_t *bytes,
                                uint32_t count);  // 94
};

// FPGA registers (9, 10, 15, 36 and 37 are named in DAL/DAL_PCIe.h).
constexpr uint32_t FPGA_REG_DMA_DESC_LO = 4;
// Registers 4 to 6 take the descriptor address halves and the length. They must be written before
// the push to FPGA_REG_DMA_QUEUE, which makes the board use them.
constexpr uint32_t FPGA_REG_DMA_DESC_HI = 5;
constexpr uint32_t FPGA_REG_DMA_LENGTH = 6;
constexpr uint32_t FPGA_REG_ACQ_CONTROL = 7;
constexpr uint32_t FPGA_REG_DMA_QUEUE = 8;
constexpr uint32_t FPGA_REG_FIRMWARE_VERSION = 11;
constexpr uint32_t FPGA_REG_TWO_WIRE = 14;
constexpr uint32_t FPGA_REG_SENSOR_SPI = 16;
constexpr uint32_t FPGA_REG_SENSOR_CONTROL = 17;
constexpr uint32_t FPGA_REG_SERDES_LOCK = 18;
constexpr uint32_t FPGA_REG_SERDES_STATUS = 19;
constexpr uint32_t FPGA_REG_DEVICE_ID_LO = 20;
constexpr uint32_t FPGA_REG_DEVICE_ID_HI = 21;
constexpr uint32_t FPGA_REG_IO_SELECT = 23;
constexpr uint32_t FPGA_REG_LINE_CONFIG = 24;
constexpr uint32_t FPGA_REG_EXPOSURE_MODE = 25;
constexpr uint32_t FPGA_REG_FRAME_COUNT = 26;
constexpr uint32_t FPGA_REG_STATUS = 27;
constexpr uint32_t FPGA_REG_TRIGGER_CONFIG = 28;
// One write describes one block of columns in one of two range sets; the block number and the set
// are part of the value.
constexpr uint32_t FPGA_REG_READOUT_WINDOW = 29;
constexpr uint32_t FPGA_REG_ACQ_ARM = 30;
constexpr uint32_t FPGA_REG_FLASH_SPI_CMD = 31;
constexpr uint32_t FPGA_REG_FLASH_SPI_DATA = 32;
constexpr uint32_t FPGA_REG_BOARD_TEMPERATURE = 33;
constexpr uint32_t FPGA_REG_TIMESTAMP_LO = 34;
constexpr uint32_t FPGA_REG_TIMESTAMP_HI = 35;
constexpr uint32_t FPGA_REG_CLOCK_DRP_DATA = 38;
constexpr uint32_t FPGA_REG_CLOCK_DRP_CONTROL = 39;
constexpr uint32_t FPGA_REG_USER_OUTPUT = 40;
constexpr uint32_t FPGA_REG_BURST_COUNT = 41;
constexpr uint32_t FPGA_REG_FRAMES_LOST = 42;
constexpr uint32_t FPGA_REG_FRAMES_UNDERRUN = 43;
// Picks the entry that the next write to register 45 fills, so no other selector write may come
// between the two.
constexpr uint32_t FPGA_REG_USER_METADATA_SELECTOR = 44;
constexpr uint32_t FPGA_REG_USER_METADATA_VALUE = 45;

// SPI flash map known to the board.
constexpr uint32_t FLASH_PARTITION_TABLE_OFFSET = 0x800000;
constexpr uint32_t FLASH_SECTOR_SIZE = 0x10000;
// The four addresses from here to 0xFF0000 are one sector apart, so erasing one of them for a
// rewrite leaves the other three intact.
constexpr uint32_t FLASH_MEM_USER_ID = 0xFC0000;
constexpr uint32_t FLASH_MEM_USER_SPACE = 0xFD0000;
constexpr uint32_t FLASH_MEM_SERIAL_NUMBER = 0xFE0000;
constexpr uint32_t FLASH_MEM_DEVICE_VERSION = 0xFF0000;
// 16384 words of 4 bytes make 65536 bytes, exactly one sector, so an erase for the sake of one
// word clears them all.
constexpr uint32_t USER_NV_MEM_WORDS = 16384;
// i is a word index and is not range checked: 0 gives 0xFD0000 and 16383 gives 0xFDFFFC, but 16384
// gives 0xFE0000, the serial number. Callers must keep i below USER_NV_MEM_WORDS.
constexpr uint32_t NV_MEM_VALUE_ADDR(uint32_t i) { return FLASH_MEM_USER_SPACE + 4 * i; }
// The user NV memory's journal: a rewrite puts the sector's new content in the first of these
// sectors and its state words in the second before it erases the user sector. Both erased at
// rest; no partition of the factory table and not the partition table's backup (0xFB0000).
constexpr uint32_t FLASH_MEM_USER_JOURNAL = 0xF90000;
// A sector of its own, right after the content sector, so that state and content can be erased
// separately.
constexpr uint32_t FLASH_MEM_USER_JOURNAL_STATE = 0xFA0000;

// Flash geometry handed to the flash file layer at open.
struct flash_info {
    uint32_t partition_table_offset;  // 0x800000
    uint32_t reserved;                // 0x10000, unused
    uint32_t sector_size;             // 0x10000
};

// Table fills (no status, cannot fail).
void SAL_WK_InitHandlers(salhand *table);
void SAL_CMV20000_InitHandlers(salhand *table);
// Calls SAL_WK_InitHandlers itself and then replaces four entries; running the board fill
// afterwards would undo the model.
void SAL_Sensor4096_InitHandlers(salhand *table);
// The board's I/O line, user output and trigger entries (slots 63-90), in SAL_WK_IO.cpp;
// SAL_WK_InitHandlers calls it.
void SAL_WK_InitIOHandlers(salhand *table);

// Register access, the base of every board and sensor operation (SAL_WK.cpp).
uint32_t SAL_SetFPGARegister(salctx *ctx, uint32_t reg, uint32_t value);
uint32_t SAL_GetFPGARegister(salctx *ctx, uint32_t reg, uint32_t *value);
// Settings wider than one 8-bit sensor register are split by the caller, as
// SAL_CMV20000_ApplyWindow does for height.
uint32_t SAL_SetSensorRegister(salctx *ctx, uint32_t reg, uint16_t value);
uint32_t SAL_GetSensorRegister(salctx *ctx, uint32_t reg, uint16_t *value);
uint32_t SAL_SetSensorControl(salctx *ctx, uint32_t run, uint32_t train, uint32_t mode);
// Returns 0 once the link has trained. A failure takes about a second, so the caller's retry limit
// decides how long a start-up can block: ten attempts on the 4096-column sensor are about ten
// seconds.
uint32_t SAL_WaitSerdesTraining(salctx *ctx, uint32_t mode);

// True when both driver register entries are present; direct accesses are skipped otherwise.
bool SAL_HasRegisterAccess(const salctx *ctx);

// SPI flash (SAL_WK_Flash.cpp).
uint32_t SAL_WK_GetFlashInfo(flash_info *info);
uint32_t WaitForSpiReady(salctx *ctx);
uint32_t SAL_Flash_Read32(salctx *ctx, uint32_t address, uint32_t *value);
uint32_t SAL_Flash_Write32(salctx *ctx, uint32_t address, uint32_t value);
uint32_t SAL_Flash_Sector_Erase(salctx *ctx, uint32_t address);
