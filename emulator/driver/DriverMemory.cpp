// Buffer lock and unlock, descriptor memory allocation and release. Every page
// and every descriptor block the board may reach is entered into the board's
// bus translation table here and removed again at unlock, release or close.
#include "driver/DriverMemory.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Platform/Platform.h"
#include "board/Board.h"
#include "driver/Requests.h"

namespace zyemu {

namespace {

constexpr uint32_t kPage = 4096;
constexpr uint32_t kLockBlockSize = 24;
constexpr uint32_t kSgEntrySize = 40;
constexpr uint32_t kAllocBlockSize = 56;
constexpr uint32_t kAllocSizeOffset = 48;
// Descriptor memory for the largest buffer the library can announce (2 GiB of pages, 20 bytes each).
constexpr uint32_t kMaxCommonBytes = 16u << 20;

struct LockRecord {
    uint64_t address;
    uint32_t size;
    std::vector<uint64_t> bus;  // each page's bus address; the first names the mapping
};

struct CommonRecord {
    uint8_t *host;
    uint64_t bus;
    uint32_t size;
    uint32_t tag;
};

}  // namespace

// The lists are changed only under the board's lock and mirror what this file has mapped on the
// bus, so releaseFileMemory() can undo all of it.
struct FileMemory {
    std::vector<LockRecord> locks;
    std::vector<CommonRecord> commons;
    // Counts up with each block, so a new block that lands on a freed one's address still has a
    // different tag.
    uint32_t next_tag = 1;
};

namespace {

// Only lockBuffer() and allocCommon() create the record; unlock and release refuse when there is
// none.
FileMemory &memoryOf(DriverFile &file) {
    if (!file.memory) file.memory = std::make_shared<FileMemory>();
    return *file.memory;
}

bool refuse(uint32_t *error) {
    *error = plat::kErrorInvalidParameter;
    return false;
}

// Call with the board's lock held. The mapping goes first, so the bus does not point at freed
// memory; the delete must name the same alignment as the operator new in allocCommon().
void releaseCommon(Bus &bus, const CommonRecord &c) {
    bus.unmap(c.bus);
    ::operator delete(c.host, std::align_val_t(kPage));
}

}  // namespace

// Takes address, size, page count and a flag that must be 0, and answers with one 40-byte entry
// per page. All checks come before the mapping, so a refused request leaves nothing behind.
bool lockBuffer(DriverFile &file, const MemoryRequest &r, uint32_t *error) {
    if (r.in == nullptr || r.in_size != kLockBlockSize || r.out == nullptr) return refuse(error);
    const uint64_t address = le64(r.in, 0);
    const uint32_t size = le32(r.in, 8);
    const uint32_t pages = le32(r.in, 12);
    const uint8_t flag = static_cast<const uint8_t *>(r.in)[16];
    if (address == 0 || address % kPage != 0 || size == 0 || flag != 0) return refuse(error);
    // The caller's page count must agree with the size: 10000 bytes make 3 pages and need exactly
    // 120 bytes of output. The 64-bit sum keeps a size near 4 GiB from wrapping.
    if (pages != (uint64_t{size} + kPage - 1) / kPage || r.out_size != uint64_t{pages} * kSgEntrySize)
        return refuse(error);

    Board &board = file.camera->board();
    std::lock_guard<BoardLock> g(board.lock());
    LockRecord rec{address, size, {}};
    rec.bus.reserve(pages);
    std::memset(r.out, 0, r.out_size);
    // Each page is mapped on its own, so consecutive pages are never consecutive on the bus.
    const uint64_t first = board.bus().mapPages(reinterpret_cast<void *>(static_cast<uintptr_t>(address)), size);
    for (uint32_t i = 0; i < pages; ++i) {
        // Only the last page may be short: for 10000 bytes the pieces are 4096, 4096 and 1808.
        const uint32_t piece = i + 1 == pages ? size - i * kPage : kPage;
        const uint64_t bus = first + i * Bus::pageStride();
        rec.bus.push_back(bus);
        uint8_t *entry = static_cast<uint8_t *>(r.out) + uint64_t{i} * kSgEntrySize;
        put32(entry, 0, piece);
        put64(entry, 8, bus);
        put64(entry, 16, address + uint64_t{i} * kPage);
        put32(entry, 24, i);
    }
    memoryOf(file).locks.push_back(std::move(rec));
    *r.bytes_returned = r.out_size;
    return true;
}

// Expects the entry list lockBuffer() gave out. A lock matches when the page count and every bus
// address at offset 8 agree; the other fields of the entries are not looked at.
bool unlockBuffer(DriverFile &file, const MemoryRequest &r, uint32_t *error) {
    if (r.in == nullptr || r.in_size == 0 || r.in_size % kSgEntrySize != 0) return refuse(error);
    const uint32_t pages = r.in_size / kSgEntrySize;
    Board &board = file.camera->board();
    std::lock_guard<BoardLock> g(board.lock());
    if (!file.memory) return refuse(error);
    auto &locks = file.memory->locks;
    for (auto it = locks.begin(); it != locks.end(); ++it) {
        if (it->bus.size() != pages) continue;
        bool same = true;
        for (uint32_t i = 0; i < pages && same; ++i) same = le64(r.in, uint64_t{i} * kSgEntrySize + 8) == it->bus[i];
        if (!same) continue;
        board.bus().unmap(it->bus.front());
        // The answer is optional: without room for it the unlock still succeeds and bytes_returned
        // stays as it was. It repeats the address, size and page count in the layout of the lock
        // request.
        if (r.out != nullptr && r.out_size >= kLockBlockSize) {
            std::memset(r.out, 0, kLockBlockSize);
            put64(r.out, 0, it->address);
            put32(r.out, 8, it->size);
            put32(r.out, 12, pages);
            *r.bytes_returned = kLockBlockSize;
        }
        // Erasing ends the life of the record the iterator points to, so it comes after the last
        // use of its fields.
        locks.erase(it);
        return true;
    }
    return refuse(error);
}

// The request must be zero everywhere but the size at offset 48. The answer puts the size at
// offset 16 instead, where freeCommon() looks for it.
bool allocCommon(DriverFile &file, const MemoryRequest &r, uint32_t *error) {
    if (r.in == nullptr || r.in_size != kAllocBlockSize || r.out == nullptr || r.out_size != kAllocBlockSize)
        return refuse(error);
    const auto *in = static_cast<const uint8_t *>(r.in);
    for (uint32_t i = 0; i < kAllocBlockSize; ++i)
        if ((i < kAllocSizeOffset || i >= kAllocSizeOffset + 4) && in[i] != 0) return refuse(error);
    const uint32_t size = le32(r.in, kAllocSizeOffset);
    if (size == 0 || size > kMaxCommonBytes) return refuse(error);

    // Whole pages are allocated and cleared, though only the asked size is mapped: 5000 bytes take
    // 8192.
    const size_t rounded = (size_t{size} + kPage - 1) / kPage * kPage;
    // The nothrow form returns null when memory runs out, which becomes an error code here instead
    // of an exception.
    auto *host = static_cast<uint8_t *>(::operator new(rounded, std::align_val_t(kPage), std::nothrow));
    if (host == nullptr) {
        *error = plat::kErrorNotEnoughMemory;
        return false;
    }
    std::memset(host, 0, rounded);

    Board &board = file.camera->board();
    std::lock_guard<BoardLock> g(board.lock());
    FileMemory &mem = memoryOf(file);
    CommonRecord rec{host, board.bus().map(host, size), size, mem.next_tag++};
    mem.commons.push_back(rec);
    std::memset(r.out, 0, kAllocBlockSize);
    put64(r.out, 0, reinterpret_cast<uintptr_t>(host));
    put64(r.out, 8, rec.bus);
    put32(r.out, 16, size);
    put32(r.out, 20, rec.tag);
    *r.bytes_returned = kAllocBlockSize;
    return true;
}

// Takes the block allocCommon() answered with. Host address, bus address, size and tag must all
// match one record of this file, so a stale or altered block frees nothing.
bool freeCommon(DriverFile &file, const MemoryRequest &r, uint32_t *error) {
    if (r.in == nullptr || r.in_size != kAllocBlockSize) return refuse(error);
    const uint64_t host = le64(r.in, 0);
    const uint64_t bus = le64(r.in, 8);
    const uint32_t size = le32(r.in, 16);
    const uint32_t tag = le32(r.in, 20);
    Board &board = file.camera->board();
    std::lock_guard<BoardLock> g(board.lock());
    if (!file.memory) return refuse(error);
    auto &commons = file.memory->commons;
    for (auto it = commons.begin(); it != commons.end(); ++it) {
        if (reinterpret_cast<uintptr_t>(it->host) != host || it->bus != bus || it->size != size || it->tag != tag)
            continue;
        releaseCommon(board.bus(), *it);
        commons.erase(it);
        if (r.out != nullptr && r.out_size >= kAllocBlockSize) {
            std::memcpy(r.out, r.in, kAllocBlockSize);
            *r.bytes_returned = kAllocBlockSize;
        }
        return true;
    }
    return refuse(error);
}

// Clearing the lists makes a second call harmless. The file's camera must still be set if it ever
// locked or allocated memory, because the mappings are removed through its board.
void releaseFileMemory(DriverFile &file) {
    if (!file.memory) return;
    Board &board = file.camera->board();
    std::lock_guard<BoardLock> g(board.lock());
    for (const LockRecord &l : file.memory->locks)
        board.bus().unmap(l.bus.front());
    for (const CommonRecord &c : file.memory->commons) releaseCommon(board.bus(), c);
    file.memory->locks.clear();
    file.memory->commons.clear();
}

}  // namespace zyemu
