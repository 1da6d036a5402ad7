// What the control panel's entries share: one camera's board, or one block of it,
// under the board's lock.
#pragma once

#include <mutex>
#include <type_traits>

#include "Machine.h"
#include "board/Board.h"
#include "zyemu.h"

namespace zyemu {

// Runs fn(board) with camera id's board held; fn's result.
template <class Fn>
int withBoard(int id, Fn fn) {
    auto cam = Machine::instance().camera(id);
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    std::lock_guard<BoardLock> g(cam->board().lock());
    return fn(cam->board());
}

// Runs fn(block) on camera id's block of type B with the board held; fn's result, or 0 when it gives none.
template <class B, class Fn>
int withBlock(int id, Fn fn) {
    return withBoard(id, [&](Board &board) {
        B *block = board.find<B>();
        if (!block) return ZYEMU_ERR_STATE;
        if constexpr (std::is_void_v<decltype(fn(*block))>) {
            fn(*block);
            return 0;
        } else {
            return fn(*block);
        }
    });
}

}  // namespace zyemu
