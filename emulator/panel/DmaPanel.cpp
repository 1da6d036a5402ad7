// The DMA and acquisition entries of the control panel.
#include <mutex>

#include "Machine.h"
#include "board/Acquisition.h"
#include "board/Board.h"
#include "board/DmaEngine.h"
#include "zyemu.h"

using zyemu::Acquisition;
using zyemu::Board;
using zyemu::DmaEngine;

namespace {

// Runs fn(board, dma, acquisition) with the board locked.
template <class Fn>
int withBoard(int id, Fn fn) {
    // Each check ends the call with its own error before fn runs: no camera first, then a missing
    // block. Both blocks are required even by an entry that uses one of them.
    auto cam = zyemu::Machine::instance().camera(id);
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    Board &board = cam->board();
    // Held until fn has returned, so the lookups and the whole of fn see one state of the board.
    std::lock_guard<zyemu::BoardLock> g(board.lock());
    DmaEngine *dma = board.find<DmaEngine>();
    Acquisition *acq = board.find<Acquisition>();
    if (dma == nullptr || acq == nullptr) return ZYEMU_ERR_STATE;
    return fn(board, *dma, *acq);
}

}  // namespace

extern "C" {

// One frame per hold of the board, as a DMA engine raises each completion as
// it lands: the driver's reader takes the first ones while later ones are written.
int zyemu_deliver_frames(int id, uint32_t count) {
    auto cam = zyemu::Machine::instance().camera(id);
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    Board &board = cam->board();
    Acquisition *acq = nullptr;
    {
        std::lock_guard<zyemu::BoardLock> g(board.lock());
        // The pointer found here is used again in every later hold, so the block must stay on the
        // board until the call ends.
        acq = board.find<Acquisition>();
        // Checked before the loop, so a count of 0 still reports a missing block.
        if (board.find<DmaEngine>() == nullptr || acq == nullptr) return ZYEMU_ERR_STATE;
    }
    for (uint32_t n = 0; n < count; ++n) {
        std::lock_guard<zyemu::BoardLock> g(board.lock());
        // The result does not tell how many frames went out before a failure: with count 5 and the
        // third refused, two were delivered and the last two are not tried.
        if (!acq->deliverTestFrame()) return ZYEMU_ERR_STATE;
    }
    return 0;
}

int zyemu_set_test_frame(int id, uint32_t payload_bytes, uint32_t seed) {
    return withBoard(id, [=](Board &, DmaEngine &, Acquisition &acq) {
        acq.setTestFrame(payload_bytes, seed);
        return 0;
    });
}

int zyemu_set_pattern_frames(int id, int on) {
    return withBoard(id, [on](Board &, DmaEngine &, Acquisition &acq) {
        acq.usePatternSource(on != 0);
        return 0;
    });
}

int zyemu_get_dma_status(int id, zyemu_dma_status *out) {
    if (out == nullptr) return ZYEMU_ERR_ARGUMENT;
    return withBoard(id, [out](Board &board, DmaEngine &dma, Acquisition &acq) {
        // The initialiser below is positional: its values must keep the order of the fields in
        // zyemu_dma_status.
        const zyemu::DmaStats s = dma.stats();
        *out = zyemu_dma_status{s.queued,
                                s.pending,
                                s.frames_written,
                                s.frames_cut,
                                s.frames_faulted,
                                s.fifo_overflows,
                                s.bad_pushes,
                                static_cast<uint32_t>(board.bus().mappings()),
                                acq.framesProduced(),
                                acq.framesLost(),
                                acq.running() ? 1u : 0u,
                                acq.payloadBytes(),
                                acq.framePeriodUs(),
                                static_cast<uint32_t>(board.bus().freedAccesses())};
        return 0;
    });
}

int zyemu_dma_chain(int id, uint64_t chain, zyemu_descriptor *out, uint32_t max, uint32_t *count) {
    // A null out is allowed with max 0; the count stored is then 0.
    if (count == nullptr || (max > 0 && out == nullptr)) return ZYEMU_ERR_ARGUMENT;
    return withBoard(id, [=](Board &, DmaEngine &dma, Acquisition &) {
        uint32_t n = 0;
        // max bounds the loop, so a chain that leads back to itself ends too. Three descriptors
        // with max 2 give a count of 2, and the next of out[1] shows where the chain goes on.
        for (uint64_t at = chain; n < max;) {
            zyemu::DmaDescriptor d;
            // An address that yields no descriptor ends the list without an error; the count says
            // how far it came.
            if (dma.walk(at, &d, 1) != 1) break;
            out[n++] = zyemu_descriptor{d.piece, d.length, d.next};
            at = d.next;
        }
        *count = n;
        return 0;
    });
}

int zyemu_set_acquisition_faults(int id, int stuck_stop, int stuck_active) {
    return withBoard(id, [=](Board &, DmaEngine &, Acquisition &acq) {
        acq.setFaults(stuck_stop != 0, stuck_active != 0);
        return 0;
    });
}

int zyemu_trigger(int id) {
    return withBoard(id, [](Board &, DmaEngine &, Acquisition &acq) {
        acq.trigger();
        return 0;
    });
}

}  // extern "C"
