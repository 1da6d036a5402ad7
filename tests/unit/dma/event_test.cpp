// Completions into events: delivery order, the event objects' rules and the full ring.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "DebugLines.h"
#include "DmaFixture.h"

namespace {

// An event's lock held by another thread for as long as this lives.
class HeldLock {
public:
    // Waits for the thread to report before returning, so the lock is certainly held once the
    // object exists. A separate thread has to hold it because a mutex of this kind can be taken
    // again by its owner: held by the test's own thread, it would not stand in the way of the
    // calls under test.
    explicit HeldLock(HANDLE mutex)
        : holder_([this, mutex] {
              plat::waitForSingleObject(mutex, plat::kInfinite);
              taken_.set_value();
              done_.get_future().wait();
              plat::releaseMutex(mutex);
          }) {
        taken_.get_future().wait();
    }
    ~HeldLock() {
        // Lets the thread release the mutex and then joins it, so the lock is free again once the
        // enclosing scope has closed.
        done_.set_value();
        holder_.join();
    }

private:
    // Declared ahead of the thread because members are built in this order: the thread uses both
    // promises as soon as it starts. In the other order it could touch them before they exist.
    std::promise<void> taken_, done_;
    std::thread holder_;
};

// The tests follow a completion through two stores. It first waits in the camera's FIFO, counted
// by pending(); a processing round then moves it into the ring of its event type. getInfo command
// 1 gives the unread entries of that ring and command 2 the completions that have entered it.
// Takes, flushes and revokes lower the first but not the second.
class Events : public DmaTest {
protected:
    // n one-page buffers, announced with pPrivate = their number.
    void announceBuffers(uint32_t n) {
        // One block is cut into pages, so buffer i starts at i * 4096. Its private value is i + 1,
        // which keeps the value of buffer 0 apart from null.
        mem_ = std::make_unique<GuardedMemory>(size_t{n} * 4096, 0);
        for (uint32_t i = 0; i < n; ++i)
            handles_.push_back(
                announce(mem_->data() + size_t{i} * 4096, 4096, reinterpret_cast<void *>(uintptr_t{i} + 1)));
        // 64 bytes of image and the 128-byte header make 192 bytes, which fit in a page, so these
        // frames complete whole and raise type 1.
        ASSERT_EQ(zyemu_set_test_frame(cam_, 64, 0), 0);
    }
    // Leaves the completions in the camera's FIFO; a test has to run a round itself before an
    // event can be taken. The range first to first + count - 1 must already be announced.
    void queueAndDeliver(uint32_t first, uint32_t count) {
        for (uint32_t i = first; i < first + count; ++i) queue(handles_[i]);
        ASSERT_EQ(zyemu_deliver_frames(cam_, count), 0);
    }
    // With the default timeout of 0 this only polls, so an expected ZY_STATUS_TIMEOUT is the check
    // that a ring is empty. The result starts zeroed, and a wrong status is recorded without
    // ending the test.
    EventData take(void *ev, uint32_t status = ZY_STATUS_OK, uint32_t timeout = 0) {
        EventData got{};
        uint32_t size = sizeof got;
        EXPECT_EQ(EventGetData_PCIe_PLDA(&ctx_, ev, &got, &size, timeout), status);
        return got;
    }

    // Kept in the fixture rather than in the test body because the buffers stay announced until
    // TearDown, which runs before the fixture's members are destroyed.
    std::unique_ptr<GuardedMemory> mem_;
    std::vector<void *> handles_;
};

TEST_F(Events, CompletionsArriveInOrderWithTheirPrivateValues) {
    void *ev = registerEvent(1);
    announceBuffers(3);
    // Queued as 2, 0, 1, so that delivery order cannot be mistaken for the order of announcement.
    // The private values must then come out as 3, 1, 2.
    queue(handles_[2]);
    queue(handles_[0]);
    queue(handles_[1]);
    ASSERT_EQ(zyemu_deliver_frames(cam_, 3), 0);
    EXPECT_EQ(drainCompletions(), 3u);
    EXPECT_EQ(getInfo(ev, 1), 3u);
    EXPECT_EQ(getInfo(ev, 2), 3u);
    for (uint32_t i : {2u, 0u, 1u}) {
        EventData got = take(ev);
        EXPECT_EQ(got.hBuffer, handles_[i]);
        EXPECT_EQ(got.pPrivate, reinterpret_cast<void *>(uintptr_t{i} + 1));
    }
    EXPECT_EQ(getInfo(ev, 1), 0u);
    take(ev, ZY_STATUS_TIMEOUT);
}

TEST_F(Events, KernelEventIsSignalledExactlyWhileCompletionsArePending) {
    registerEvent(1);
    announceBuffers(2);
    EXPECT_EQ(plat::waitForSingleObject(data_->hKernelEvent, 0), plat::kWaitTimeout);
    EXPECT_EQ(ProcessDeviceEvents_PCIe_PLDA(&ctx_, 0), ZY_STATUS_TIMEOUT);
    queueAndDeliver(0, 2);
    EXPECT_EQ(plat::waitForSingleObject(data_->hKernelEvent, 0), plat::kWaitObject0);
    // One round takes both completions pending when it woke.
    EXPECT_EQ(ProcessDeviceEvents_PCIe_PLDA(&ctx_, 0), ZY_STATUS_OK);
    EXPECT_EQ(pending(), 0u);
    // The last completion was taken: the round waits instead of spinning.
    EXPECT_EQ(plat::waitForSingleObject(data_->hKernelEvent, 0), plat::kWaitTimeout);
    EXPECT_EQ(ProcessDeviceEvents_PCIe_PLDA(&ctx_, 0), ZY_STATUS_TIMEOUT);
}

TEST_F(Events, RoundWithoutANotificationEventTimesOut) {
    registerEvent(1);
    announceBuffers(1);
    queueAndDeliver(0, 1);
    // The stop takes the notification event away while the completion delivered before it still
    // waits in the FIFO. The round has nothing to wait on and must report a timeout, not read the
    // FIFO unasked.
    ASSERT_EQ(StopAcquisition_PCIe_PLDA(&ctx_), ZY_STATUS_OK);
    ASSERT_EQ(data_->hKernelEvent, nullptr);
    EXPECT_EQ(ProcessDeviceEvents_PCIe_PLDA(&ctx_, 1), ZY_STATUS_TIMEOUT);
    EXPECT_EQ(pending(), 1u);  // nothing was taken without the notification
}

TEST_F(Events, AfterTheStopRequestTheDriverLeavesTheEventAlone) {
    registerEvent(1);
    announceBuffers(1);
    uint8_t in = 0, out = 0;
    uint32_t returned = 0;
    // The request goes straight to the driver, because StopAcquisition_PCIe_PLDA would also clear
    // hKernelEvent and leave no handle to test. The camera still completes the frame, so pending()
    // rises to 1 while the event stays unsignalled.
    ASSERT_TRUE(plat::deviceIoControl(file_, IOCTL_CAM_STOP, &in, 1, &out, 1, &returned));
    queueAndDeliver(0, 1);
    EXPECT_EQ(pending(), 1u);
    EXPECT_EQ(plat::waitForSingleObject(data_->hKernelEvent, 0), plat::kWaitTimeout);
}

TEST_F(Events, SmallOutputSizeKeepsTheEntry) {
    DebugLines lines;
    void *ev = registerEvent(1);
    announceBuffers(1);
    queueAndDeliver(0, 1);
    drainCompletions();
    EventData got{};
    // 8 bytes cannot hold the 16-byte entry. The refusal must leave size, output and ring
    // untouched, so that the same entry can be taken afterwards with a size of 16.
    uint32_t size = 8;
    EXPECT_EQ(EventGetData_PCIe_PLDA(&ctx_, ev, &got, &size, 0), 38u);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(got.hBuffer, nullptr);
    EXPECT_TRUE(lines.contains("zyApi: EventGetData_PCIe_PLDA small piSize\n"));
    EXPECT_EQ(getInfo(ev, 1), 1u);
    size = 16;
    ASSERT_EQ(EventGetData_PCIe_PLDA(&ctx_, ev, &got, &size, 0), ZY_STATUS_OK);
    EXPECT_EQ(got.hBuffer, handles_[0]);
    EXPECT_EQ(size, 16u);
}

TEST_F(Events, FlushEmptiesTheRingButKeepsTheFiredCount) {
    void *ev = registerEvent(1);
    announceBuffers(2);
    queueAndDeliver(0, 2);
    drainCompletions();
    EXPECT_EQ(getInfo(ev, 1), 2u);
    // Only the unread count goes back to 0. The fired count stays at 2, and the completion that
    // follows takes it to 3.
    ASSERT_EQ(EventFlush_PCIe_PLDA(&ctx_, ev), ZY_STATUS_OK);
    EXPECT_EQ(getInfo(ev, 1), 0u);
    EXPECT_EQ(getInfo(ev, 2), 2u);
    take(ev, ZY_STATUS_TIMEOUT);
    // The next completion is delivered from the start of the ring.
    queueAndDeliver(1, 1);
    drainCompletions();
    EXPECT_EQ(take(ev).hBuffer, handles_[1]);
    EXPECT_EQ(getInfo(ev, 2), 3u);
}

struct InfoCase {
    uint32_t command;
    uint32_t status;
    uint32_t value;
};

TEST_F(Events, InfoCommands) {
    void *ev = registerEvent(2);
    // Command 0 gives the event's type, here 2, command 1 the unread entries, command 2 the fired
    // count and command 4 the entry size of 16. Commands 3 and 5 are refused with 11.
    const InfoCase cases[] = {{0, 0, 2}, {1, 0, 0}, {2, 0, 0}, {3, 11, 0xFFFF}, {4, 0, 16}, {5, 11, 0xFFFF}};
    for (const InfoCase &c : cases) {
        // Preset to a value that none of the accepted commands returns here, so a refused command
        // is seen to leave the output alone.
        uint32_t v = 0xFFFF;
        EXPECT_EQ(EventGetInfo_PCIe_PLDA(&ctx_, ev, c.command, &v), c.status) << c.command;
        EXPECT_EQ(v, c.value) << c.command;
    }
}

TEST_F(Events, CompletionOfAnUnregisteredTypeIsDropped) {
    void *ev1 = registerEvent(1);
    announceBuffers(2);
    ASSERT_EQ(zyemu_set_test_frame(cam_, 8192, 0), 0);  // cut: a type 2 completion
    queueAndDeliver(0, 1);
    // The round counts the completion as read although no event takes it: it has left the FIFO and
    // cannot come back. That is why the type 2 event registered next starts with both counts at 0.
    EXPECT_EQ(drainCompletions(), 1u);
    EXPECT_EQ(getInfo(ev1, 1), 0u);
    void *ev2 = registerEvent(2);
    EXPECT_EQ(getInfo(ev2, 1), 0u);
    EXPECT_EQ(getInfo(ev2, 2), 0u);
    // Later completions of the type are delivered.
    queueAndDeliver(1, 1);
    drainCompletions();
    EXPECT_EQ(take(ev2).hBuffer, handles_[1]);
}

TEST_F(Events, CompletionNamingNoRecordIsDropped) {
    DebugLines lines;
    void *ev = registerEvent(1);
    announceBuffers(1);
    // The second argument replaces the buffer number that the camera will hand back. The frame
    // itself completes normally, but its completion names 300, which matches no record.
    queue(handles_[0], 300);
    ASSERT_EQ(zyemu_deliver_frames(cam_, 1), 0);
    EXPECT_EQ(drainCompletions(), 1u);
    EXPECT_EQ(getInfo(ev, 1), 0u);
    EXPECT_EQ(data_->bad_completions, 1u);
    EXPECT_TRUE(lines.contains("completion for no buffer record (300) dropped"));
}

TEST_F(Events, CompletionOfARevokedBufferIsDropped) {
    DebugLines lines;
    void *ev = registerEvent(1);
    announceBuffers(2);
    queueAndDeliver(0, 2);
    void *memory = nullptr, *priv = nullptr;
    // Revoked between delivery and the round, so the completion is still in the FIFO when its
    // record goes. The round reads both, counts the one for buffer 0 as bad and passes on only the
    // one for buffer 1.
    ASSERT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, handles_[0], &memory, &priv), ZY_STATUS_OK);
    EXPECT_EQ(drainCompletions(), 2u);
    EXPECT_EQ(getInfo(ev, 1), 1u);
    EXPECT_EQ(take(ev).hBuffer, handles_[1]);
    EXPECT_EQ(data_->bad_completions, 1u);
    EXPECT_TRUE(lines.contains("completion for a revoked buffer (0) dropped"));
}

// A round reads a few completions before it hands them over: each still reaches
// its own event's ring in the camera's order, and a bad one among them drops alone.
TEST_F(Events, ARoundOfBothTypesKeepsEachRingsOrderAndDropsOnlyTheBadOnes) {
    void *whole = registerEvent(1);
    void *cut = registerEvent(2);
    // Buffers of two pages and of one: a frame of two pages is cut in the small ones (type 2).
    constexpr uint32_t kCount = 20;
    // Each buffer gets a slot of 8192 bytes, also the small ones, which keeps the offsets a plain
    // multiple of i.
    mem_ = std::make_unique<GuardedMemory>(size_t{kCount} * 8192, 0);
    // The sizes alternate irregularly, so neighbouring completions often belong to different
    // rings. Eleven buffers are large and nine small; without number 13 (large) and number 6
    // (small), ten type 1 and eight type 2 events remain.
    const uint32_t sizes[kCount] = {8192, 8192, 4096, 8192, 4096, 4096, 4096, 8192, 8192, 4096,
                                    8192, 4096, 8192, 8192, 8192, 4096, 4096, 8192, 4096, 8192};
    for (uint32_t i = 0; i < kCount; ++i)
        handles_.push_back(announce(mem_->data() + size_t{i} * 8192, static_cast<int32_t>(sizes[i])));
    ASSERT_EQ(zyemu_set_test_frame(cam_, 8192 - 128, 0), 0);  // with its header, 8192 bytes
    for (uint32_t i = 0; i < kCount; ++i) queue(handles_[i], i == 6 ? 300 : ~0u);
    ASSERT_EQ(zyemu_deliver_frames(cam_, kCount), 0);
    // Done after delivery and before the round, so this completion is already in the FIFO.
    // Together with the false number given to buffer 6 it makes the two bad completions counted
    // below.
    ASSERT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, handles_[13], nullptr, nullptr), ZY_STATUS_OK);

    EXPECT_EQ(drainCompletions(), kCount);
    EXPECT_EQ(data_->bad_completions, 2u);
    for (uint32_t i = 0; i < kCount; ++i) {
        if (i == 6 || i == 13) continue;
        // Goes through the buffers in the order they were queued and takes from the ring their
        // size points to. An entry out of place in either ring shows up at its own index.
        EXPECT_EQ(take(sizes[i] == 8192 ? whole : cut).hBuffer, handles_[i]) << i;
    }
    take(whole, ZY_STATUS_TIMEOUT);
    take(cut, ZY_STATUS_TIMEOUT);
}

// A completion read is out of the camera's FIFO: a round that cannot have an
// event's lock drops what it read, and gives the camera's buffers back all the same.
TEST_F(Events, ARoundThatCannotHaveTheLockGivesTheBuffersOfWhatItDropsBack) {
    DebugLines lines;
    void *whole = registerEvent(1);
    void *cut = registerEvent(2);
    mem_ = std::make_unique<GuardedMemory>(size_t{3} * 8192, 0);
    // handles_.size() is read before the new handle is added, so the offsets are 0, 8192 and
    // 16384. The 8192-byte frame fits the first and third buffers and is cut in the second, which
    // gives types 1, 2, 1.
    for (int32_t size : {8192, 4096, 8192}) handles_.push_back(announce(mem_->data() + handles_.size() * 8192, size));
    ASSERT_EQ(zyemu_set_test_frame(cam_, 8192 - 128, 0), 0);
    queueAndDeliver(0, 3);
    // Set by hand so that the zeros checked after the round prove that the round itself cleared
    // the marks.
    for (void *h : handles_) static_cast<DAL_PCIe_Buffer *>(h)->held.store(1);  // as the queue leaves them
    {
        // events[0] belongs to type 1, the type of the first completion. The round fails there and
        // ends, so the type 2 completion is dropped as well although nobody holds its event's
        // lock.
        HeldLock held(data_->events[0].hMutex);
        EXPECT_EQ(ProcessDeviceEvents_PCIe_PLDA(&ctx_, 0), ZY_STATUS_TIMEOUT);
    }

    // All three completions were read from the FIFO even though none reached a ring. The counts
    // are asked for after the scope above has closed, when the lock is free again.
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(getInfo(whole, 1), 0u);
    EXPECT_EQ(getInfo(cut, 1), 0u);
    for (void *h : handles_) EXPECT_EQ(static_cast<DAL_PCIe_Buffer *>(h)->held.load(), 0u);
    // Counts the lines that hold the text. A plain contains() could not show that each drop is
    // reported exactly once.
    auto count = [&](const char *text) {
        size_t n = 0;
        for (const std::string &l : lines.lines()) n += l.find(text) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count("event 1 not available, completion dropped"), 1u);
    EXPECT_EQ(count("round ended, completion for event 2 dropped"), 1u);
    EXPECT_EQ(count("round ended, completion for event 1 dropped"), 1u);
}

// A revoke must drop the buffer's waiting events with it: one that cannot have
// an event's lock gives nothing back, fails, and may be repeated.
TEST_F(Events, RevokeThatCannotHaveAnEventsLockKeepsTheBufferAndItsEvent) {
    DebugLines lines;
    void *ev = registerEvent(1);
    announceBuffers(2);
    queueAndDeliver(0, 2);
    drainCompletions();
    void *memory = nullptr, *priv = nullptr;
    {
        // Both completions are in the ring by now, so the revoke needs this lock to remove the
        // entry of buffer 0. It has to fail before it changes anything: outputs stay null, the
        // record stays in use and both entries stay unread.
        HeldLock held(data_->events[0].hMutex);
        EXPECT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, handles_[0], &memory, &priv), ZY_STATUS_TIMEOUT);
    }
    EXPECT_EQ(memory, nullptr);
    EXPECT_EQ(priv, nullptr);
    EXPECT_TRUE(lines.contains("RevokeBuffer_PCIe_PLDA event not available, buffer 0 kept"));
    EXPECT_EQ(static_cast<DAL_PCIe_Buffer *>(handles_[0])->in_use, 1u);
    EXPECT_EQ(getInfo(ev, 1), 2u);
    // Repeated, it goes, and its event waiting in the ring with it.
    EXPECT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, handles_[0], &memory, &priv), ZY_STATUS_OK);
    EXPECT_EQ(priv, reinterpret_cast<void *>(1));
    EXPECT_EQ(take(ev).hBuffer, handles_[1]);
    take(ev, ZY_STATUS_TIMEOUT);
}

// A frame the camera finished before a flush reaches its event before the wait
// for the hand-over ends, also one whose completion the worker holds while it waits
// for the event's lock: a revoke then takes it along, and the record's next
// buffer gets no event of it.
TEST_F(Events, TheHandOverWaitEndsOnceTheCompletionsTakenAreInTheRing) {
    DebugLines lines;
    void *ev = registerEvent(1);
    announceBuffers(1);
    auto held = std::make_unique<HeldLock>(data_->events[0].hMutex);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) ProcessDeviceEvents_PCIe_PLDA(&ctx_, 10);
    });
    queueAndDeliver(0, 1);
    for (int i = 0; i < 2000 && pending() != 0; ++i) plat::sleepMs(1);
    ASSERT_EQ(pending(), 0u) << "the worker took the completion out of the FIFO";
    EXPECT_EQ(WaitDeviceEventsHandedOver_PCIe_PLDA(&ctx_, 20), ZY_STATUS_TIMEOUT);
    EXPECT_TRUE(lines.contains("completions not handed over within 20 ms"));
    // Released once the wait below has looked at the board's pending count (bounded).
    std::vector<zyemu_access> seen(64);
    uint32_t n = 0;
    ASSERT_EQ(zyemu_trace(cam_, seen.data(), static_cast<uint32_t>(seen.size()), &n), 0);
    std::thread releaser([&] {
        bool looked = false;
        for (int i = 0; i < 5000 && !looked; ++i) {
            uint32_t got = 0;
            zyemu_trace(cam_, seen.data(), static_cast<uint32_t>(seen.size()), &got);
            for (uint32_t k = 0; k < got && k < seen.size(); ++k)
                looked = looked || (seen[k].reg == FPGA_REG_DMA_STATUS && !seen[k].is_write);
            if (!looked) plat::sleepMs(1);
        }
        held.reset();
    });
    EXPECT_EQ(WaitDeviceEventsHandedOver_PCIe_PLDA(&ctx_, 2000), ZY_STATUS_OK);
    releaser.join();
    EXPECT_EQ(getInfo(ev, 1), 1u);

    ASSERT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, handles_[0], nullptr, nullptr), ZY_STATUS_OK);
    EXPECT_EQ(announce(mem_->data(), 4096), handles_[0]) << "the same record again";
    take(ev, ZY_STATUS_TIMEOUT);
    stop = true;
    worker.join();
}

// Whether the library or the application gave the memory: once revoked, the buffer
// is named by no event, also by one that was waiting in the ring.
TEST_F(Events, RevokeDropsTheEventsWaitingForItsBuffer) {
    DebugLines lines;
    void *ev = registerEvent(1);
    announceBuffers(3);
    void *allocated = nullptr;
    // The library provides this buffer's memory, the test that of the other three. One of each
    // kind is revoked below, and both must lose their waiting entry.
    ASSERT_EQ(AllocAndAnnounceBuffer_PCIe_PLDA(&ctx_, 4096, reinterpret_cast<void *>(9), &allocated), ZY_STATUS_OK);
    handles_.push_back(allocated);
    queueAndDeliver(0, 4);
    drainCompletions();
    ASSERT_EQ(getInfo(ev, 1), 4u);
    ASSERT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, handles_[1], nullptr, nullptr), ZY_STATUS_OK);
    ASSERT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, allocated, nullptr, nullptr), ZY_STATUS_OK);
    // Of four entries two are removed, from the middle and the end of the ring. The remaining two
    // close up in their old order, and the fired count stays at 4.
    EXPECT_EQ(getInfo(ev, 1), 2u);
    EXPECT_EQ(getInfo(ev, 2), 4u);
    EXPECT_EQ(take(ev).hBuffer, handles_[0]);
    EXPECT_EQ(take(ev).hBuffer, handles_[2]);
    take(ev, ZY_STATUS_TIMEOUT);
    EXPECT_TRUE(lines.contains("waiting event(s) of the revoked buffer dropped"));
}

TEST_F(Events, RegistrationRules) {
    void *ev = registerEvent(1);
    // The handle is the address of the type's slot: type 1 uses events[0], type 2 events[1]. The
    // bad handles tried below rely on this.
    ASSERT_EQ(ev, &data_->events[0]);
    void *again = nullptr;
    EXPECT_EQ(RegisterEvent_PCIe_PLDA(&ctx_, 1, &again), 112u);
    EXPECT_EQ(again, nullptr);
    // Only types 1 and 2 exist, so the values just outside that range are tried.
    for (uint32_t type : {0u, 3u}) EXPECT_EQ(RegisterEvent_PCIe_PLDA(&ctx_, type, &again), 26u) << type;
    EXPECT_EQ(getInfo(ev, 0), 1u);  // the first registration stands

    // Handles of an unregistered type, or of nothing at all, give 1.
    int not_an_event = 0;
    uint32_t v = 0;
    // The first is a real slot whose type is not registered, the second an address outside the
    // event table. Each entry point must tell both from a live handle.
    for (void *h : {static_cast<void *>(&data_->events[1]), static_cast<void *>(&not_an_event)}) {
        EXPECT_EQ(EventGetInfo_PCIe_PLDA(&ctx_, h, 0, &v), 1u);
        EXPECT_EQ(EventFlush_PCIe_PLDA(&ctx_, h), 1u);
        EXPECT_EQ(EventKill_PCIe_PLDA(&ctx_, h), 1u);
        EventData got{};
        uint32_t size = 16;
        EXPECT_EQ(EventGetData_PCIe_PLDA(&ctx_, h, &got, &size, 0), 1u);
    }
    // Null outputs are refused rather than written through.
    uint32_t size = 16;
    EXPECT_EQ(EventGetData_PCIe_PLDA(&ctx_, ev, nullptr, &size, 0), 11u);
    EXPECT_EQ(EventGetInfo_PCIe_PLDA(&ctx_, ev, 0, nullptr), 11u);
    // The missing output has to be noticed before the slot is marked. Otherwise type 2 would be
    // registered with no handle given to the caller.
    EXPECT_EQ(RegisterEvent_PCIe_PLDA(&ctx_, 2, nullptr), 11u);
    EXPECT_EQ(data_->events[1].registered, 0);

    EXPECT_EQ(UnRegisterEvent_PCIe_PLDA(&ctx_, 1), ZY_STATUS_OK);
    // The old handle is dead as soon as its type is unregistered. Unregistering again, or naming a
    // type that does not exist, is still reported as success.
    EXPECT_EQ(EventGetInfo_PCIe_PLDA(&ctx_, ev, 0, &v), 1u);
    EXPECT_EQ(UnRegisterEvent_PCIe_PLDA(&ctx_, 1), ZY_STATUS_OK);
    EXPECT_EQ(UnRegisterEvent_PCIe_PLDA(&ctx_, 9), ZY_STATUS_OK);
}

TEST_F(Events, RegistrationClearsTheRing) {
    void *ev = registerEvent(1);
    announceBuffers(1);
    queueAndDeliver(0, 1);
    drainCompletions();
    // One entry is left unread here. A new registration clears the fired count as well, which a
    // flush does not.
    ASSERT_EQ(UnRegisterEvent_PCIe_PLDA(&ctx_, 1), ZY_STATUS_OK);
    ev = registerEvent(1);
    EXPECT_EQ(getInfo(ev, 1), 0u);
    EXPECT_EQ(getInfo(ev, 2), 0u);
    take(ev, ZY_STATUS_TIMEOUT);
}

TEST_F(Events, FullRingDropsNewcomersAndKeepsEveryUnreadEntry) {
    DebugLines lines;
    void *ev = registerEvent(1);
    announceBuffers(kDalBufferCount);
    // Three completions more than the ring holds, so the number of drops is known exactly.
    const uint32_t total = kDalEventRingSize + 3;
    std::vector<void *> sent;
    for (uint32_t done = 0; done < total;) {
        // A batch has at most one frame for each announced buffer. Draining after each batch keeps
        // the camera's FIFO from building up, so that the ring is what fills.
        const uint32_t n = std::min<uint32_t>(kDalBufferCount, total - done);
        for (uint32_t i = 0; i < n; ++i) sent.push_back(handles_[i]);
        queueAndDeliver(0, n);
        drainCompletions();
        done += n;
    }
    EXPECT_EQ(getInfo(ev, 1), kDalEventRingSize);
    // Dropped completions are not counted as fired; they appear in num_dropped instead.
    EXPECT_EQ(getInfo(ev, 2), kDalEventRingSize);
    EXPECT_EQ(data_->events[0].num_dropped, 3u);
    EXPECT_TRUE(lines.contains("event ring 1 full, completion dropped (3)"));
    // The unread entries must be the oldest ones, from sent[0] on. Overwriting old entries would
    // make the very first comparison fail.
    for (uint32_t i = 0; i < kDalEventRingSize; ++i) ASSERT_EQ(take(ev).hBuffer, sent[i]) << i;
    take(ev, ZY_STATUS_TIMEOUT);
    // Room again: the next completion is kept.
    queueAndDeliver(0, 1);
    drainCompletions();
    EXPECT_EQ(take(ev).hBuffer, handles_[0]);
}

TEST_F(Events, FifoCountsPendingAndFlagsAnOverflow) {
    announceBuffers(kDalBufferCount);
    uint32_t delivered = 0;
    // No round runs in this loop, so all 1024 completions stay with the camera.
    while (delivered < 1024) {
        const uint32_t n = std::min<uint32_t>(kDalBufferCount, 1024 - delivered);
        queueAndDeliver(0, n);
        delivered += n;
    }
    uint32_t reg37 = 0;
    ASSERT_EQ(GetReg_PCIe_PLDA(&ctx_, 37, &reg37), ZY_STATUS_OK);
    // Bits 7 to 16 of register 37 hold the count and bit 17 the overflow flag. Ten bits reach
    // 1023, so the last of the 1024 completions is lost and flagged once.
    EXPECT_EQ((reg37 >> 7) & 0x3FF, 1023u);
    EXPECT_NE(reg37 & (1u << 17), 0u);
    EXPECT_EQ(status().fifo_overflows, 1u);
    uint32_t word = 0;
    // Reading register 36 removes the oldest completion, and its low ten bits name the buffer: 0,
    // the first one queued. The count falls from 1023 to 1022.
    ASSERT_EQ(GetReg_PCIe_PLDA(&ctx_, 36, &word), ZY_STATUS_OK);
    EXPECT_EQ(word & 0x3FF, 0u);
    ASSERT_EQ(GetReg_PCIe_PLDA(&ctx_, 37, &reg37), ZY_STATUS_OK);
    EXPECT_EQ((reg37 >> 7) & 0x3FF, 1022u);
    // The start-up sequence after training resets the FIFO and acknowledges the overflow.
    for (auto [reg, value] : {std::pair{37u, 0u}, {36u, 1u}, {37u, 1u}, {36u, 1u}})
        ASSERT_EQ(SetReg_PCIe_PLDA(&ctx_, reg, value), ZY_STATUS_OK);
    ASSERT_EQ(GetReg_PCIe_PLDA(&ctx_, 37, &reg37), ZY_STATUS_OK);
    EXPECT_EQ(reg37, 0u);
}

TEST_F(Events, QueueWordsTheEngineRefuses) {
    announceBuffers(1);
    auto *rec = static_cast<DAL_PCIe_Buffer *>(handles_[0]);
    // The descriptor's address and the buffer's size go in first; the word written to register 8
    // is what queues the buffer.
    ASSERT_EQ(SetReg_PCIe_PLDA(&ctx_, 4, rec->desc_bus_lo), ZY_STATUS_OK);
    ASSERT_EQ(SetReg_PCIe_PLDA(&ctx_, 5, rec->desc_bus_hi), ZY_STATUS_OK);
    ASSERT_EQ(SetReg_PCIe_PLDA(&ctx_, 6, rec->size), ZY_STATUS_OK);
    // This adds up to 0x44000001, because 65536 shifted by 14 is bit 30. The bad words differ from
    // it in one place each: bit 30 cleared, 2 in the low 14 bits, bit 31 set, and 0 in the low 14
    // bits.
    const uint32_t good = (1u << 26) + (0u + 65536u) * (1u << 14) + 1;
    const uint32_t bad[] = {good & ~(1u << 30), good + 1, good | (1u << 31), (good & ~0x3FFFu)};
    // The register write succeeds even for a refused word, so only the status and the counters can
    // show the refusal.
    for (uint32_t w : bad) ASSERT_EQ(SetReg_PCIe_PLDA(&ctx_, 8, w), ZY_STATUS_OK);
    EXPECT_EQ(status().queued, 0u);
    EXPECT_EQ(status().bad_pushes, 4u);
    zyemu_counters c{};
    ASSERT_EQ(zyemu_get_counters(cam_, &c), 0);
    EXPECT_EQ(c.protocol_errors, 4u);
    // The same word is accepted twice and takes two places: the engine does not look for
    // duplicates. Writing 0x20000000 afterwards empties the queue, and a delivery then has no
    // buffer to fill.
    ASSERT_EQ(SetReg_PCIe_PLDA(&ctx_, 8, good), ZY_STATUS_OK);
    ASSERT_EQ(SetReg_PCIe_PLDA(&ctx_, 8, good), ZY_STATUS_OK);
    EXPECT_EQ(status().queued, 2u);
    ASSERT_EQ(SetReg_PCIe_PLDA(&ctx_, 8, 0x20000000u), ZY_STATUS_OK);
    EXPECT_EQ(status().queued, 0u);
    EXPECT_EQ(zyemu_deliver_frames(cam_, 1), ZYEMU_ERR_STATE);
}

}  // namespace
