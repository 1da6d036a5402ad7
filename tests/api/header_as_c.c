/* The public headers compile as C; the table takes the address of every declared function. */
#include "zyApi.h"
#include "zyemu.h"

#include <stddef.h>

/* One common pointer type lets functions of different signatures share a table. The pointers are
   only compared with NULL; calling through this type would be undefined behaviour. */
typedef void (*any_fn)(void);

/* Because the table stores addresses, the link fails if a listed function has no definition.
   Returns the number of non-null entries, 30 when all are present. */
int zy_test_header_c_count(void) {
    static const any_fn fns[] = {
        (any_fn)zyGetNumberDevices, (any_fn)zyGetDeviceInfo,
        (any_fn)zyGetDeviceInfoInt, (any_fn)zyGetDeviceInfoString,
        (any_fn)zyOpenDevice,       (any_fn)zyCloseDevice,
        (any_fn)zyGetParam,         (any_fn)zyGetParamInt,
        (any_fn)zyGetParamFloat,    (any_fn)zyGetParamInt64,
        (any_fn)zyGetParamString,   (any_fn)zySetParam,
        (any_fn)zySetParamInt,      (any_fn)zySetParamFloat,
        (any_fn)zySetParamString,   (any_fn)zyGetImageMetaData,
        (any_fn)zyStartAcquisition, (any_fn)zyStopAcquisition,
        (any_fn)zyAnnounceBuffer,   (any_fn)zyAllocAndAnnounceBuffer,
        (any_fn)zyQueueBuffer,      (any_fn)zyRevokeBuffer,
        (any_fn)zyFlushQueue,       (any_fn)zyRegisterEvent,
        (any_fn)zyUnRegisterEvent,  (any_fn)zyEventGetData,
        (any_fn)zyEventGetInfo,     (any_fn)zyEventGetDataInfo,
        (any_fn)zyEventFlush,       (any_fn)zyEventKill,
    };
    int n = 0;
    size_t i;
    for (i = 0; i < sizeof fns / sizeof fns[0]; ++i)
        if (fns[i] != NULL) ++n;
    return n;
}

/* Uses status, type and open-mode constants in one C expression; the sum has no meaning of its
   own. */
uint32_t zy_test_header_c_status_ok(void) { return ZY_STATUS_OK + ZY_TYPE_STRING + ZY_OPEN_BY_USER_ID; }

const char *zy_test_header_c_status_name(uint32_t status) { return zyStatusText(status)->name; }

/* The size as a C compiler lays the struct out, which C++ code can compare with its own sizeof. */
uint32_t zy_test_header_c_event_data_size(void) { return (uint32_t)sizeof(ZY_EVENT_DATA); }
