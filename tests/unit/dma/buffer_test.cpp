// Announcing and revoking buffers: the descriptor chain the board reads, the
// records, the memory the library touches and gives back.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "DebugLines.h"
#include "DmaFixture.h"

namespace {

using Buffers = DmaTest;

TEST_F(Buffers, ChainOfATenThousandByteBufferAsTheBoardReadsIt) {
    GuardedMemory mem(10000);
    auto *rec = static_cast<DAL_PCIe_Buffer *>(announce(mem.data(), 10000));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->desc_bus, uint64_t{rec->desc_bus_hi} << 32 | rec->desc_bus_lo);

    // More room than the three expected pieces, so a chain that is too long shows in n.
    zyemu_descriptor d[8];
    uint32_t n = 0;
    ASSERT_EQ(zyemu_dma_chain(cam_, rec->desc_bus, d, 8, &n), 0);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(d[0].length, 4096u);
    EXPECT_EQ(d[1].length, 4096u);
    // 10000 bytes make two full pages and a rest of 1808, so the last descriptor covers the bytes
    // used and not its whole page.
    EXPECT_EQ(d[2].length, 10000u - 8192u);
    // Descriptors lie 20 bytes apart in one block, and each next is a bus address, not an index.
    // The last one holds the end mark 1 in place of an address.
    EXPECT_EQ(d[0].next, rec->desc_bus + 20);
    EXPECT_EQ(d[1].next, rec->desc_bus + 40);
    EXPECT_EQ(d[2].next, 1u);
    // The pieces are where the driver put the pages: never one run of bus addresses.
    EXPECT_NE(d[1].piece, d[0].piece + 4096);
    EXPECT_NE(d[2].piece, d[1].piece + 4096);
    // The driver's scatter-gather list is what the chain was built from.
    for (uint32_t i = 0; i < 3; ++i) {
        uint64_t bus = 0;
        // List entries are 40 bytes apart with the bus address 8 bytes in, so the three addresses
        // are at offsets 8, 48 and 88.
        std::memcpy(&bus, rec->sg_list + i * 40 + 8, 8);
        EXPECT_EQ(d[i].piece, bus) << i;
    }
}

TEST_F(Buffers, RecordFieldsAfterAnnounce) {
    GuardedMemory mem(3 * 4096);
    int tag = 0;
    auto *rec = static_cast<DAL_PCIe_Buffer *>(announce(mem.data(), 3 * 4096, &tag));
    // A handle is the address of its record, and on a fresh device the first free record is number
    // 0.
    ASSERT_EQ(rec, &data_->buffers[0]);
    EXPECT_EQ(rec->in_use, 1);
    EXPECT_EQ(rec->user_memory, 1);
    EXPECT_EQ(rec->index, 0u);
    EXPECT_EQ(rec->queue_count, 1u);
    EXPECT_EQ(rec->queue_flag1, 1);
    EXPECT_EQ(rec->queue_flag2, 0);
    EXPECT_EQ(rec->size, 3u * 4096);
    EXPECT_EQ(rec->buffer, mem.data());
    EXPECT_EQ(rec->pPrivate, &tag);
    uint32_t pages = 0;
    // The page count is read from the raw lock block at byte 12; three whole pages must give 3.
    std::memcpy(&pages, rec->lock + 12, 4);
    EXPECT_EQ(pages, 3u);
    EXPECT_NE(rec->desc_bus_hi, 0u);  // the bus sits above 4 GiB: the high word is carried
}

struct FrameCase {
    const char *name;
    int32_t buffer_bytes;
    uint32_t payload_bytes;
    // 1 for a frame that fits, 2 for one that was cut. It is also the event type on which the
    // completion must arrive.
    uint32_t expected_type;
};

class FrameLanding : public DmaTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameLanding, FrameLandsInTheBufferPagesOnly) {
    const FrameCase &c = GetParam();
    GuardedMemory mem(static_cast<size_t>(c.buffer_bytes), 2);
    // The fill has to come before the announce, which zeroes the first and last byte. It differs
    // from the guard value, so untouched bytes inside the buffer cannot be confused with guard
    // bytes.
    std::memset(mem.data(), 0x5A, mem.size());
    void *ev1 = registerEvent(1);
    void *ev2 = registerEvent(2);
    void *h = announce(mem.data(), c.buffer_bytes, mem.data());
    ASSERT_NE(h, nullptr);
    queue(h);
    ASSERT_EQ(zyemu_set_test_frame(cam_, c.payload_bytes, 9), 0);
    ASSERT_EQ(zyemu_deliver_frames(cam_, 1), 0);
    EXPECT_EQ(drainCompletions(), 1u);

    void *ev = c.expected_type == 1 ? ev1 : ev2;
    EventData got{};
    uint32_t size = sizeof got;
    ASSERT_EQ(EventGetData_PCIe_PLDA(&ctx_, ev, &got, &size, 0), ZY_STATUS_OK);
    EXPECT_EQ(got.hBuffer, h);
    EXPECT_EQ(got.pPrivate, mem.data());
    // The other event must stay empty, so a frame is reported as whole or as cut but not as both.
    EXPECT_EQ(getInfo(c.expected_type == 1 ? ev2 : ev1, 1), 0u);

    const size_t frame = ZY_IMAGE_HEADER_SIZE + size_t{c.payload_bytes};
    // For LargerIsCut the frame is the header plus 20000 bytes, and only the first 10000 bytes of
    // it land.
    const size_t landed = std::min(frame, mem.size());
    const uint8_t *b = mem.data();
    uint32_t payload = 0;
    std::memcpy(&payload, b + 20, 4);
    // The header still names the full payload when the frame was cut: 20000 in a buffer of 10000
    // bytes.
    EXPECT_EQ(payload, c.payload_bytes);
    for (size_t i = ZY_IMAGE_HEADER_SIZE; i < landed; ++i) {
        const size_t p = i - ZY_IMAGE_HEADER_SIZE;
        // The seed 9 given to the test frame takes the place of the frame number in the pattern.
        ASSERT_EQ(b[i], static_cast<uint8_t>(9 + p + (p >> 8) + (p >> 16))) << i;
    }
    // Runs only when the frame is shorter than the buffer, and shows that nothing was written
    // behind its end.
    for (size_t i = landed; i < mem.size(); ++i) {
        const uint8_t expect = i + 1 == mem.size() ? 0 : 0x5A;  // the announce zeroed the last byte
        ASSERT_EQ(b[i], expect) << i;
    }
    EXPECT_TRUE(mem.guardsIntact());
}

// The cases sit on the edges: an exact fit, a single page, and 9 * 4096 + 1 = 36865 bytes, where
// the tenth page holds one byte.
INSTANTIATE_TEST_SUITE_P(Sizes, FrameLanding,
                         ::testing::Values(FrameCase{"SmallerThanBuffer", 10000, 5000, 1},
                                           FrameCase{"FillsBuffer", 10000, 10000 - ZY_IMAGE_HEADER_SIZE, 1},
                                           FrameCase{"LargerIsCut", 10000, 20000, 2},
                                           FrameCase{"OnePage", 4096, 4096 - ZY_IMAGE_HEADER_SIZE, 1},
                                           FrameCase{"ManyPagesCut", 9 * 4096 + 1, 12 * 4096, 2}),
                         [](const ::testing::TestParamInfo<FrameCase> &i) { return std::string(i.param.name); });

TEST_F(Buffers, TwoHundredFiftySixthAnnounceFailsAndRevokeFreesItsRecord) {
    GuardedMemory mem(256 * 4096, 0);
    std::vector<void *> handles;
    // The records take the pages in order, one each, so record i must be the one returned for page
    // i. The last page stays unused for the announce that finds no free record.
    for (uint32_t i = 0; i < kDalBufferCount; ++i) {
        void *h = announce(mem.data() + i * 4096, 4096);
        ASSERT_EQ(h, &data_->buffers[i]);
        handles.push_back(h);
    }
    void *h = nullptr;
    EXPECT_EQ(AnnounceBuffer_PCIe_PLDA(&ctx_, mem.data() + 255 * 4096, 4096, nullptr, &h), 38u);
    EXPECT_EQ(h, nullptr);

    ASSERT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, handles[17], nullptr, nullptr), ZY_STATUS_OK);
    EXPECT_EQ(data_->buffers[17].in_use, 0);
    void *again = announce(mem.data() + 255 * 4096, 4096);
    // Record 17 is the only free one, so the next announce must take it. It keeps its index, which
    // belongs to the place in the table and not to the buffer.
    EXPECT_EQ(again, handles[17]);
    EXPECT_EQ(static_cast<DAL_PCIe_Buffer *>(again)->index, 17u);
}

TEST_F(Buffers, MisalignedBufferIsRefusedWithItsLine) {
    // Has to exist before the call whose output it collects.
    DebugLines lines;
    GuardedMemory mem(2 * 4096);
    std::memset(mem.data(), 0x33, mem.size());
    const uint32_t mappings = status().bus_mappings;
    void *h = nullptr;
    // Half a page off, but still inside the two pages, so the alignment alone is the reason for
    // the refusal.
    EXPECT_EQ(AnnounceBuffer_PCIe_PLDA(&ctx_, mem.data() + 0x800, 4096, nullptr, &h), 11u);
    EXPECT_TRUE(lines.contains("zyApi: AnnounceBuffer_PCIe_PLDA invalid buffer alignment. Expected allignment 4096\n"));
    EXPECT_EQ(h, nullptr);
    // An accepted announce would have zeroed this byte, since it is the first of the range.
    EXPECT_EQ(mem.data()[0x800], 0x33);  // refused before anything is touched
    EXPECT_EQ(data_->buffers[0].in_use, 0);
    EXPECT_EQ(status().bus_mappings, mappings);
}

TEST_F(Buffers, SizesWithoutAPageAreRefused) {
    DebugLines lines;
    GuardedMemory mem(4096);
    // Zero and negative sizes must be refused before they are turned into a page count. The two
    // entry points report it differently: 11 for the caller's memory, 15 for the allocating call.
    for (int32_t size : {0, -1, -4096}) {
        void *h = nullptr;
        EXPECT_EQ(AnnounceBuffer_PCIe_PLDA(&ctx_, mem.data(), size, nullptr, &h), 11u) << size;
        EXPECT_EQ(AllocAndAnnounceBuffer_PCIe_PLDA(&ctx_, size, nullptr, &h), 15u) << size;
    }
    EXPECT_TRUE(lines.contains("zyApi: AllocAndAnnounceBuffer_PCIe_PLDA allocation error\n"));
    EXPECT_TRUE(mem.guardsIntact());
    for (const DAL_PCIe_Buffer &rec : data_->buffers) ASSERT_EQ(rec.in_use, 0);
}

TEST_F(Buffers, ApplicationMemoryIsLeftAloneButItsFirstAndLastByte) {
    // The 100 extra bytes put the last byte, number 12387, in the middle of a page, so the test
    // tells the end of the buffer from the end of the page.
    GuardedMemory mem(3 * 4096 + 100);
    std::memset(mem.data(), 0x77, mem.size());
    int tag = 0;
    void *h = announce(mem.data(), static_cast<int32_t>(mem.size()), &tag);
    void *buffer = nullptr;
    void *priv = nullptr;
    // Revoke hands back the address and private value that came in with the announce, and leaves
    // application memory to its owner.
    ASSERT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, h, &buffer, &priv), ZY_STATUS_OK);
    EXPECT_EQ(buffer, mem.data());
    EXPECT_EQ(priv, &tag);
    for (size_t i = 0; i < mem.size(); ++i) {
        const uint8_t expect = (i == 0 || i + 1 == mem.size()) ? 0 : 0x77;
        ASSERT_EQ(mem.data()[i], expect) << i;
    }
    EXPECT_TRUE(mem.guardsIntact());
}

TEST_F(Buffers, AllocatedMemoryIsZeroedAndGivenBackAtRevoke) {
    const uint32_t mappings = status().bus_mappings;
    void *h = nullptr;
    // 20481 bytes need six pages, the last for a single byte.
    ASSERT_EQ(AllocAndAnnounceBuffer_PCIe_PLDA(&ctx_, 5 * 4096 + 1, nullptr, &h), ZY_STATUS_OK);
    auto *rec = static_cast<DAL_PCIe_Buffer *>(h);
    EXPECT_EQ(rec->user_memory, 0);
    ASSERT_NE(rec->buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rec->buffer) % 4096, 0u);
    // Kept for the comparison after the revoke, where just the address is used and the memory is
    // not read.
    const auto *bytes = static_cast<const uint8_t *>(rec->buffer);
    for (uint32_t i = 0; i < rec->size; ++i) ASSERT_EQ(bytes[i], 0) << i;
    // 6 pages plus the descriptor memory are on the bus while announced.
    EXPECT_EQ(status().bus_mappings, mappings + 7);

    void *buffer = nullptr;
    ASSERT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, h, &buffer, nullptr), ZY_STATUS_OK);
    EXPECT_EQ(buffer, bytes);
    EXPECT_EQ(status().bus_mappings, mappings);
    EXPECT_EQ(data_->buffers[0].in_use, 0);
    EXPECT_EQ(data_->buffers[0].sg_list, nullptr);
}

// One driver request to be refused during an announce. Lock fails before anything is held,
// AllocCommon after the pages were locked.
struct RefusalCase {
    const char *name;
    uint32_t code;
};

class DriverRefusal : public DmaTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DriverRefusal, AnnounceGives13AndReleasesWhatItGot) {
    GuardedMemory mem(4 * 4096);
    const uint32_t mappings = status().bus_mappings;
    // The refusal is good for one request, which is why the second announce at the end of the test
    // succeeds.
    ASSERT_EQ(zyemu_fail_requests(cam_, GetParam().code, 0, 1), 0);
    void *h = nullptr;
    EXPECT_EQ(AnnounceBuffer_PCIe_PLDA(&ctx_, mem.data(), 4 * 4096, nullptr, &h), 13u);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(data_->buffers[0].in_use, 0);
    EXPECT_EQ(data_->buffers[0].sg_list, nullptr);
    EXPECT_EQ(status().bus_mappings, mappings);  // the lock was undone
    // The record stays free: the next announce takes it.
    EXPECT_EQ(announce(mem.data(), 4 * 4096), &data_->buffers[0]);
}

INSTANTIATE_TEST_SUITE_P(Requests, DriverRefusal,
                         ::testing::Values(RefusalCase{"Lock", IOCTL_CAM_LOCK_BUFFER},
                                           RefusalCase{"AllocCommon", IOCTL_CAM_ALLOC_COMMON}),
                         [](const ::testing::TestParamInfo<RefusalCase> &i) { return std::string(i.param.name); });

TEST_F(Buffers, AllocAndAnnounceFailureGives38AndKeepsNothing) {
    const uint32_t mappings = status().bus_mappings;
    // The same refused lock gives 13 from a plain announce but 38 here. The unchanged mapping
    // count and the free record show that nothing stays behind.
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_LOCK_BUFFER, 0, 1), 0);
    void *h = nullptr;
    EXPECT_EQ(AllocAndAnnounceBuffer_PCIe_PLDA(&ctx_, 4096, nullptr, &h), 38u);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(data_->buffers[0].in_use, 0);
    EXPECT_EQ(status().bus_mappings, mappings);
}

TEST_F(Buffers, RevokeOfAHandleThatIsNoRecordIsRefused) {
    int not_a_record = 0;
    // An address outside the record table is refused with 11, while a free record is accepted and
    // does nothing. The zero below shows that neither call sent the driver a request it had to
    // refuse.
    EXPECT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, &not_a_record, nullptr, nullptr), 11u);
    // A free record has nothing to give back.
    EXPECT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, &data_->buffers[3], nullptr, nullptr), ZY_STATUS_OK);
    zyemu_counters c{};
    ASSERT_EQ(zyemu_get_counters(cam_, &c), 0);
    EXPECT_EQ(c.refused_requests, 0u);
}

TEST_F(Buffers, FlushQueueRefusesHighOperationsOnlyWhileBuffersAreAnnounced) {
    // With no buffer announced even operation 7 passes. The same value gives 26 once a buffer
    // exists; 4 is the highest tested value still accepted then, and 5 the lowest refused.
    EXPECT_EQ(FlushQueue_PCIe_PLDA(&ctx_, 7), ZY_STATUS_OK);
    GuardedMemory mem(4096);
    void *h = announce(mem.data(), 4096);
    for (uint32_t op : {0u, 4u}) EXPECT_EQ(FlushQueue_PCIe_PLDA(&ctx_, op), ZY_STATUS_OK) << op;
    for (uint32_t op : {5u, 7u}) EXPECT_EQ(FlushQueue_PCIe_PLDA(&ctx_, op), 26u) << op;
    EXPECT_EQ(QueueBuffer_PCIe_PLDA(&ctx_, h), ZY_STATUS_OK);
}

TEST_F(Buffers, RevokedBufferStillQueuedIsADmaFaultNotAStrayWrite) {
    GuardedMemory mem(2 * 4096);
    std::memset(mem.data(), 0x44, mem.size());
    void *ev2 = registerEvent(2);
    void *h = announce(mem.data(), 2 * 4096);
    // The queueing has to come first because it reads the descriptor address from the record.
    // After the revoke the board still holds that address.
    queue(h);
    ASSERT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, h, nullptr, nullptr), ZY_STATUS_OK);
    ASSERT_EQ(zyemu_set_test_frame(cam_, 4096, 0), 0);
    zyemu_counters before{};
    ASSERT_EQ(zyemu_get_counters(cam_, &before), 0);
    ASSERT_EQ(zyemu_deliver_frames(cam_, 1), 0);
    zyemu_counters after{};
    ASSERT_EQ(zyemu_get_counters(cam_, &after), 0);
    EXPECT_GT(after.dma_faults, before.dma_faults);
    EXPECT_EQ(status().frames_faulted, 1u);
    // The first and last byte are left out because the announce zeroed them.
    for (size_t i = 1; i + 1 < mem.size(); ++i) ASSERT_EQ(mem.data()[i], 0x44) << i;
    EXPECT_TRUE(mem.guardsIntact());
    // The faulted frame's completion names a buffer no longer announced: dropped, counted.
    drainCompletions();
    EXPECT_EQ(getInfo(ev2, 1), 0u);
    EXPECT_EQ(data_->bad_completions, 1u);
}

#if defined(__SANITIZE_ADDRESS__)
// Lets the test below skip itself at run time, so it is still compiled in builds without the
// sanitizer.
constexpr bool kSeesFreedMemory = true;
#else
constexpr bool kSeesFreedMemory = false;
#endif

// Memory the application freed after its announce: the emulated bus refuses the
// frame's writes and reports them, where real hardware would write into whatever
// the memory has become. Only an AddressSanitizer build can tell freed memory.
TEST_F(Buffers, FreedApplicationMemoryGetsNoDmaWriteAndIsReported) {
    if (!kSeesFreedMemory) GTEST_SKIP() << "freed memory is visible to AddressSanitizer builds only";
    void *ev2 = registerEvent(2);
    auto mem = std::make_unique<GuardedMemory>(2 * 4096, 0);
    void *h = announce(mem->data(), 2 * 4096);
    // Frees the memory while its record is still announced. Queueing afterwards is possible
    // because it reads the record and not the buffer.
    mem.reset();
    queue(h);
    ASSERT_EQ(zyemu_set_test_frame(cam_, 4096, 0), 0);
    ASSERT_EQ(zyemu_deliver_frames(cam_, 1), 0);
    EXPECT_EQ(status().frames_faulted, 1u);
    EXPECT_GE(status().freed_memory, 1u);
    drainCompletions();
    // The buffer is still announced here, so the faulted completion finds its record and becomes
    // an event of type 2. After a revoke the same kind of completion is dropped.
    EXPECT_EQ(getInfo(ev2, 1), 1u);
}

TEST_F(Buffers, ClosingTheDeviceFileGivesBackItsLocksAndDescriptorMemory) {
    const uint32_t mappings = status().bus_mappings;
    GuardedMemory mem(3 * 4096);
    announce(mem.data(), 3 * 4096);
    void *h = nullptr;
    ASSERT_EQ(AllocAndAnnounceBuffer_PCIe_PLDA(&ctx_, 4096, nullptr, &h), ZY_STATUS_OK);
    // Three pages and their descriptor memory, then one page and its descriptor memory: 6 mappings
    // in all.
    EXPECT_EQ(status().bus_mappings, mappings + 3 + 1 + 1 + 1);
    // Closing the handle directly goes around the library, so the mapping count can fall only
    // through the driver's own clean-up.
    ASSERT_TRUE(plat::closeHandle(file_));
    file_ = nullptr;
    data_->file = nullptr;  // closed here, not again at tear-down
    EXPECT_EQ(status().bus_mappings, mappings);
    // The records still name the memory; revoking them now only frees what the library holds.
    for (DAL_PCIe_Buffer &rec : data_->buffers) {
        if (rec.in_use) {
            // Revoke has to succeed without an open file. It also clears the records, so TearDown
            // finds none in use.
            EXPECT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, &rec, nullptr, nullptr), ZY_STATUS_OK);
        }
    }
    EXPECT_TRUE(mem.guardsIntact());
}

}  // namespace
