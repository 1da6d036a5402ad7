/* An application of the release DLL, linked through zyApi.lib, in a process
 * without the emulator: the library asks the system for its cameras. */
#include <stdio.h>

#include "zyApi.h"

int main(void) {
    uint32_t n = 12345;
    uint32_t status = zyGetNumberDevices(&n);
    printf("zyGetNumberDevices: status %u, %u devices\n", status, n);
    return status == ZY_STATUS_NO_DEVICE ? 0 : 1;
}
