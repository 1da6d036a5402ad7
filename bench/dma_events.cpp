// Completions to events on two threads (a worker runs the device rounds, the
// benchmark thread takes the events) against a bare mutex and condition
// variable hand-over of the same batches, item by item: with the batch's
// completions waiting when the worker wakes,
// and with the emulated board writing the frames on the benchmark thread
// meanwhile; one completion's latency against a bare round trip; and the cost
// of announcing a buffer per MiB against writing the same memory once.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Capture.h"
#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Buffer.h"
#include "Platform/Platform.h"
#include "zyemu.h"

namespace {

constexpr uint32_t kBatch = 64;  // buffers queued and delivered per iteration

// One emulated camera opened through the driver, with the event hand-over done.
struct Camera {
    Camera() {
        zyemu_reset();
        zyemu_camera cfg{0x00001A28, 0x43414D30, ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, nullptr};
        zyemu_add_camera(&cfg, &id);
        char path[256] = {};
        zyemu_camera_path(id, path, sizeof path);
        DAL_PCIe_Open(&ctx, path);
        StartAcquisition_PCIe_PLDA(&ctx);
    }
    // Each user revokes the buffers it announced.
    ~Camera() {
        UnRegisterEvent_PCIe_PLDA(&ctx, 1);
        StopAcquisition_PCIe_PLDA(&ctx);
        DAL_PCIe_Close(&ctx);
        zyemu_reset();
    }
    void queue(const DAL_PCIe_Buffer &rec) {
        SetReg_PCIe_PLDA(&ctx, 4, rec.desc_bus_lo);
        SetReg_PCIe_PLDA(&ctx, 5, rec.desc_bus_hi);
        SetReg_PCIe_PLDA(&ctx, 6, rec.size);
        SetReg_PCIe_PLDA(&ctx, 8, (1u << 26) + (rec.index + 65536u) * (1u << 14) + 1);
    }

    int id = -1;
    dalctx ctx{};
};

void *alignedBlock(size_t bytes) { return ::operator new(bytes, std::align_val_t(4096)); }
void freeBlock(void *p) { ::operator delete(p, std::align_val_t(4096)); }

// A batch's buffers announced and the event registered, on one emulated camera.
struct Batch {
    explicit Batch(uint32_t count = kBatch) : count(count) {
        RegisterEvent_PCIe_PLDA(&cam.ctx, 1, &ev);
        memory = alignedBlock(size_t{count} * 4096);
        for (uint32_t i = 0; i < count; ++i) {
            void *h = nullptr;
            AnnounceBuffer_PCIe_PLDA(&cam.ctx, static_cast<uint8_t *>(memory) + size_t{i} * 4096, 4096, nullptr, &h);
            records.push_back(static_cast<DAL_PCIe_Buffer *>(h));
        }
        zyemu_set_test_frame(cam.id, 64, 0);
    }
    ~Batch() {
        for (DAL_PCIe_Buffer *rec : records) RevokeBuffer_PCIe_PLDA(&cam.ctx, rec, nullptr, nullptr);
        freeBlock(memory);
    }
    void queueAll() {
        for (DAL_PCIe_Buffer *rec : records) cam.queue(*rec);
    }
    // The batch's events, each taken as the application takes it.
    uint64_t takeAll() {
        uint64_t taken = 0;
        for (uint32_t i = 0; i < count; ++i) {
            ZY_EVENT_DATA got{};  // the 16 bytes of one ring entry
            uint32_t size = sizeof got;
            if (EventGetData_PCIe_PLDA(&cam.ctx, ev, &got, &size, 5000) == ZY_STATUS_OK) ++taken;
        }
        return taken;
    }

    const uint32_t count;
    Camera cam;
    void *ev = nullptr;
    void *memory = nullptr;
    std::vector<DAL_PCIe_Buffer *> records;
};

// The worker finds the batch's completions waiting when it wakes, as after a
// burst of frames: it turns them into events while the benchmark thread takes
// them. The board's writing of the frames (on hardware, the camera's own work)
// is done while the worker is held, outside the timing.
void BM_CompletionsToEvents(benchmark::State &state) {
    Batch b;
    std::atomic<bool> stop{false}, run{false}, held{true};
    std::thread worker([&] {
        while (!stop) {
            if (!run.load()) {
                held = true;
                std::this_thread::yield();
                continue;
            }
            held = false;
            ProcessDeviceEvents_PCIe_PLDA(&b.cam.ctx, 200);
        }
    });
    uint64_t taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        run = false;
        // A worker in its wait comes out of it at once.
        while (!held.load()) WakeDeviceEvents_PCIe_PLDA(&b.cam.ctx);
        b.queueAll();
        zyemu_deliver_frames(b.cam.id, kBatch);
        state.ResumeTiming();
        run = true;
        taken += b.takeAll();
    }
    stop = true;
    run = true;
    worker.join();
    state.SetItemsProcessed(static_cast<int64_t>(taken));
}

// The same with the emulated board's writing of the frames inside the timing,
// on the benchmark thread, while the worker takes the first completions.
void BM_CompletionsWithDelivery(benchmark::State &state) {
    Batch b;
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) ProcessDeviceEvents_PCIe_PLDA(&b.cam.ctx, 200);
    });
    uint64_t taken = 0;
    for (auto _ : state) {
        // Queueing is the application's part (measured with the streaming), not the hand-over's.
        state.PauseTiming();
        b.queueAll();
        state.ResumeTiming();
        zyemu_deliver_frames(b.cam.id, kBatch);
        taken += b.takeAll();
    }
    stop = true;
    worker.join();
    state.SetItemsProcessed(static_cast<int64_t>(taken));
}

// The same batches handed from a producer thread to the benchmark thread
// through one mutex and one condition variable. Per item the producer takes the
// lock, pushes, signals and lets go; with `batched` it holds the lock for the
// whole batch (one hand-over per batch).
void condvarHandOver(benchmark::State &state, bool batched) {
    std::mutex m;
    std::condition_variable produced, requested;
    std::deque<std::pair<void *, void *>> ring;
    uint32_t asked = 0;
    bool stop = false;
    std::thread producer([&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            requested.wait(lock, [&] { return stop || asked > 0; });
            if (stop) return;
            for (uint32_t n = asked; n > 0; --n) {
                if (!batched && !lock.owns_lock()) lock.lock();
                ring.emplace_back(&ring, nullptr);
                --asked;
                produced.notify_one();
                if (!batched) lock.unlock();
            }
            if (!lock.owns_lock()) lock.lock();
        }
    });
    uint64_t taken = 0;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> g(m);
            asked = kBatch;
        }
        requested.notify_one();
        for (uint32_t i = 0; i < kBatch; ++i) {
            std::unique_lock<std::mutex> lock(m);
            produced.wait(lock, [&] { return !ring.empty(); });
            benchmark::DoNotOptimize(ring.front());
            ring.pop_front();
            ++taken;
        }
    }
    {
        std::lock_guard<std::mutex> g(m);
        stop = true;
    }
    requested.notify_one();
    producer.join();
    state.SetItemsProcessed(static_cast<int64_t>(taken));
}

void BM_CondvarHandOver(benchmark::State &state) { condvarHandOver(state, false); }
void BM_CondvarBatchHandOver(benchmark::State &state) { condvarHandOver(state, true); }

// One completion at a time: the buffer queued, one frame delivered, the event
// taken; the worker runs its rounds on its own thread as in the library.
void BM_CompletionLatency(benchmark::State &state) {
    Batch b(1);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) ProcessDeviceEvents_PCIe_PLDA(&b.cam.ctx, 200);
    });
    for (auto _ : state) {
        state.PauseTiming();
        b.queueAll();
        state.ResumeTiming();
        zyemu_deliver_frames(b.cam.id, 1);
        if (b.takeAll() != 1) {
            state.SkipWithError("no event for the delivered frame");
            break;
        }
    }
    stop = true;
    worker.join();
}

// Baseline for the latency: one round trip through a mutex and two condition
// variables to another thread and back.
void BM_CondvarRoundTrip(benchmark::State &state) {
    std::mutex m;
    std::condition_variable to_peer, back;
    uint64_t sent = 0, answered = 0;
    bool stop = false;
    std::thread peer([&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            to_peer.wait(lock, [&] { return stop || sent > answered; });
            if (stop) return;
            answered = sent;
            back.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(m);
        ++sent;
        to_peer.notify_one();
        back.wait(lock, [&] { return answered == sent; });
    }
    {
        std::lock_guard<std::mutex> g(m);
        stop = true;
    }
    to_peer.notify_one();
    peer.join();
}

void BM_Announce(benchmark::State &state) {
    const size_t bytes = size_t(state.range(0)) << 20;
    Camera cam;
    void *memory = alignedBlock(bytes);
    std::memset(memory, 0, bytes);
    for (auto _ : state) {
        void *h = nullptr;
        AnnounceBuffer_PCIe_PLDA(&cam.ctx, memory, static_cast<int32_t>(bytes), nullptr, &h);
        state.PauseTiming();
        RevokeBuffer_PCIe_PLDA(&cam.ctx, h, nullptr, nullptr);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    freeBlock(memory);
}

// Baseline for the announce: writing the same memory once.
void BM_WriteMemory(benchmark::State &state) {
    const size_t bytes = size_t(state.range(0)) << 20;
    void *memory = alignedBlock(bytes);
    for (auto _ : state) {
        std::memset(memory, static_cast<int>(state.iterations() & 0xFF), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    freeBlock(memory);
}

BENCHMARK(BM_CompletionsToEvents)->Name("completions_to_events")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompletionsWithDelivery)
    ->Name("completions_to_events_with_delivery")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CondvarHandOver)->Name("condvar_hand_over")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CondvarBatchHandOver)->Name("condvar_batch_hand_over")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompletionLatency)->Name("completion_latency")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CondvarRoundTrip)->Name("condvar_round_trip")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Announce)->Name("announce_MiB")->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteMemory)->Name("write_MiB")->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    TimeCapture capture(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&capture);
    const double events = capture.ratio("completions_to_events/real_time", "condvar_hand_over/real_time");
    if (events > 0.0) {
        const double us = capture.times["completions_to_events/real_time"];
        std::cout << "completions to events: " << kBatch * 1e6 / us << " per second, " << events
                  << " times the time of a bare mutex and condition variable hand-over" << std::endl;
    }
    const double delivered =
        capture.ratio("completions_to_events_with_delivery/real_time", "condvar_hand_over/real_time");
    if (delivered > 0.0) {
        std::cout << "completions to events, the emulated board writing the frames on the benchmark thread: "
                  << delivered << " times the time of a bare mutex and condition variable hand-over" << std::endl;
    }
    const double batched = capture.ratio("completions_to_events/real_time", "condvar_batch_hand_over/real_time");
    if (batched > 0.0) {
        std::cout << "completions to events: " << batched
                  << " times the time of a bare hand-over of each batch under one lock hold" << std::endl;
    }
    const double latency = capture.ratio("completion_latency/real_time", "condvar_round_trip/real_time");
    if (latency > 0.0) {
        std::cout << "completion to event data: " << capture.times["completion_latency/real_time"] << " us, " << latency
                  << " times a bare condition variable round trip" << std::endl;
    }
    const double announce = capture.ratio("announce_MiB/16/real_time", "write_MiB/16/real_time");
    if (announce > 0.0) {
        std::cout << "announce: " << capture.times["announce_MiB/16/real_time"] / 16.0 << " us per MiB, " << announce
                  << " times the time of writing the memory once" << std::endl;
    }
    benchmark::Shutdown();
    return 0;
}
