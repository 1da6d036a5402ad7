/* The public headers in one language mode (the object's ZY_MODE): they compile with the
 * compiler's pedantic errors, leave the caller's names alone, and give every struct the layout
 * that the other modes give it, also under the caller's own packing (ZY_USER_PACK). */
#if defined(ZY_WINDOWS_FIRST)
#include <windows.h>
#endif
#if defined(ZY_USER_PACK)
#pragma pack(push, 1)
#endif
#include "zyApi.h"
#include "zyemu.h"
#if defined(ZY_USER_PACK)
#pragma pack(pop)
#endif
#if defined(ZY_WINDOWS_AFTER)
#include <windows.h>
#endif

#include <stddef.h>

#include "header_layout.h"

#if defined(__cplusplus)
#define ZY_ALIGN_OF(T) alignof(T)
#else
#define ZY_ALIGN_OF(T) \
    offsetof(          \
        struct {       \
            char c;    \
            T t;       \
        },             \
        t)
#endif
#define ZY_SHAPE(T) (unsigned long)sizeof(T), (unsigned long)ZY_ALIGN_OF(T)

#define ZY_CAT2(a, b) a##b
#define ZY_CAT(a, b) ZY_CAT2(a, b)

#if !defined(ZY_WINDOWS_FIRST) && !defined(ZY_WINDOWS_AFTER)
/* Names of a portable program that <windows.h> makes macros. */
static int near = 1, far = 2, small = 3, min = 4, max = 5;
#define ZY_OWN_NAMES (near + far + small + min + max)
#else
#define ZY_OWN_NAMES 15
#endif

ZY_EXTERN_C const unsigned long ZY_CAT(zy_layout_, ZY_MODE)[ZY_LAYOUT_WORDS] = {
    ZY_SHAPE(ZY_EVENT_DATA),  ZY_SHAPE(ZY_STATUS_TEXT),      ZY_SHAPE(zyemu_camera),     ZY_SHAPE(zyemu_access),
    ZY_SHAPE(zyemu_counters), ZY_SHAPE(zyemu_refusal),       ZY_SHAPE(zyemu_dma_status), ZY_SHAPE(zyemu_descriptor),
    ZY_SHAPE(zyemu_clock),    ZY_SHAPE(zyemu_sensor_status), ZY_SHAPE(zyemu_frame_info), (unsigned long)sizeof(HANDLE),
};

ZY_EXTERN_C int ZY_CAT(zy_own_names_, ZY_MODE)(void) { return ZY_OWN_NAMES; }

ZY_EXTERN_C const char *ZY_CAT(zy_status_name_, ZY_MODE)(unsigned long status) {
    return zyStatusText((uint32_t)status)->name;
}
