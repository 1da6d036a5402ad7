/* The public headers compile as C; the table takes the address of every declared function. */
#include "zyApi.h"
#include "zyemu.h"

#include <stddef.h>

typedef void (*any_fn)(void);

int zy_test_header_c_count(void) {
    static const any_fn fns[] = {
        (any_fn)zyGetNumberDevices, (any_fn)zyGetDeviceInfo, (any_fn)zyGetDeviceInfoInt,
        (any_fn)zyGetDeviceInfoString,
    };
    int n = 0;
    size_t i;
    for (i = 0; i < sizeof fns / sizeof fns[0]; ++i)
        if (fns[i] != NULL) ++n;
    return n;
}

uint32_t zy_test_header_c_status_ok(void) { return ZY_STATUS_OK + ZY_TYPE_STRING + ZY_OPEN_BY_USER_ID; }
