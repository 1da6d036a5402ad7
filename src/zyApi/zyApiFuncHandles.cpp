// Device handles, and which buffer and event handles belong to a device.
//
// A device handle is not the device object's address: it names a slot of the
// table below and the slot's generation at the open. A close moves the slot to
// the next generation, so a closed handle stays invalid for good, also when the
// next open gets the same slot or the same memory.
//
// Every exported call on a device holds a use of it (ZyDeviceUse) from its check
// to its return. A close first marks the slot closing, which refuses new calls
// and a second close with 11, then ends every wait on the device, then waits
// until the calls in progress have returned; only then is the device torn down
// and freed. So a call racing a close either completes on the live device or is
// refused, and never touches freed memory. That wait has no bound of its own:
// every call it waits for is bounded itself, and the only unbounded one, an
// event wait without time-out, has just been ended.
//
// A slot also keeps the path of its camera from the reservation on, so a camera
// that this process holds open, or is opening, is not opened a second time.
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "zyApi/zyApiDevice.h"

namespace {

constexpr uint32_t kSlots = kRegistrySize * 4;
// Handle value: generation above the slot bits, slot number + 1 below them, so
// never 0; generations stay far below the top bits, so never all ones.
constexpr uint32_t kSlotBits = 12;
static_assert(kSlots < (1u << kSlotBits), "slot numbers fit their bits");
constexpr uint64_t kGenerationLimit = uint64_t{1} << 40;

enum class SlotState { Free, Opening, Open, Closing };

struct Slot {
    SlotState state = SlotState::Free;
    uint64_t generation = 1;
    uint32_t users = 0;
    ZyDevice *device = nullptr;
    char path[kRegistryPathSize + 1] = {};
};

struct HandleTable {
    std::mutex mutex;
    std::condition_variable calls_done;
    Slot slots[kSlots];
};

HandleTable &table() {
    static HandleTable t;
    return t;
}

HANDLE handleOf(uint32_t slot, uint64_t generation) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(generation << kSlotBits | (slot + 1)));
}

// The slot an open or closing handle names, or kSlots. Called with the table locked.
uint32_t slotOf(const HandleTable &t, const void *hDevice) {
    const uint64_t value = reinterpret_cast<uintptr_t>(hDevice);
    const uint64_t low = value & ((uint64_t{1} << kSlotBits) - 1);
    if (low == 0 || low > kSlots) return kSlots;
    const uint32_t slot = static_cast<uint32_t>(low - 1);
    const Slot &s = t.slots[slot];
    if ((value >> kSlotBits) != s.generation) return kSlots;
    if (s.state != SlotState::Open && s.state != SlotState::Closing) return kSlots;
    return slot;
}

}  // namespace

ZyDeviceUse::ZyDeviceUse(const void *hDevice) {
    HandleTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uint32_t slot = slotOf(t, hDevice);
    if (slot == kSlots || t.slots[slot].state != SlotState::Open) return;
    ++t.slots[slot].users;
    device_ = t.slots[slot].device;
    slot_ = slot;
}

ZyDeviceUse::~ZyDeviceUse() {
    if (device_ == nullptr) return;
    HandleTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Slot &s = t.slots[slot_];
    if (--s.users == 0 && s.state == SlotState::Closing) t.calls_done.notify_all();
}

bool zyApiFuncReserveHandle(const char *path, uint32_t *slot) {
    HandleTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uint32_t free_slot = kSlots;
    for (uint32_t i = 0; i < kSlots; ++i) {
        const Slot &s = t.slots[i];
        if (s.state == SlotState::Free) {
            if (free_slot == kSlots) free_slot = i;
        } else if (std::strcmp(s.path, path) == 0) {
            return false;
        }
    }
    if (free_slot == kSlots) return false;
    Slot &s = t.slots[free_slot];
    s.state = SlotState::Opening;
    std::strncpy(s.path, path, kRegistryPathSize);
    s.path[kRegistryPathSize] = 0;
    *slot = free_slot;
    return true;
}

HANDLE zyApiFuncPublishHandle(uint32_t slot, ZyDevice *pDev) {
    HandleTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Slot &s = t.slots[slot];
    s.device = pDev;
    s.state = SlotState::Open;
    return handleOf(slot, s.generation);
}

void zyApiFuncReleaseHandle(uint32_t slot) {
    HandleTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Slot &s = t.slots[slot];
    s.state = SlotState::Free;
    s.device = nullptr;
    s.path[0] = 0;
    if (++s.generation >= kGenerationLimit) s.generation = 1;
}

ZyDevice *zyApiFuncBeginClose(const void *hDevice, uint32_t *slot) {
    HandleTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uint32_t found = slotOf(t, hDevice);
    if (found == kSlots || t.slots[found].state != SlotState::Open) return nullptr;
    t.slots[found].state = SlotState::Closing;
    *slot = found;
    return t.slots[found].device;
}

void zyApiFuncWaitForCalls(uint32_t slot) {
    HandleTable &t = table();
    std::unique_lock<std::mutex> lock(t.mutex);
    t.calls_done.wait(lock, [&] { return t.slots[slot].users == 0; });
}

bool zyApiFuncIsBufferOf(const ZyDevice *pDev, const void *hBuffer) {
    return DAL_PCIe_IsBuffer(&pDev->dalctx, hBuffer);
}

bool zyApiFuncIsEventOf(const ZyDevice *pDev, const void *hEvent) { return DAL_PCIe_IsEvent(&pDev->dalctx, hEvent); }
