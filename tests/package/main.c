/* Enumerates, opens the first camera, reads its window and closes it. */
#include <stdio.h>

#include <zyApi.h>

/* Walks the library's basic path on the first camera: count, serial number, open, read width and
   height, close. Each step runs only if the one before it succeeded, and a failure goes through
   one helper that prints the step with its status and gives the exit code 1. */
static int fail(const char *what, uint32_t status) {
    fprintf(stderr, "consumer: %s: status %u\n", what, (unsigned)status);
    return 1;
}

int main(void) {
    uint32_t count = 0, status;
    int32_t width = 0, height = 0;
    char serial[9] = {0};
    HANDLE hDevice = NULL;

    if ((status = zyGetNumberDevices(&count)) != ZY_STATUS_OK) return fail("zyGetNumberDevices", status);
    if (count == 0) return fail("no camera", ZY_STATUS_NO_DEVICE);
    status = zyGetDeviceInfoString(0, "device_serial_number", serial, sizeof serial - 1);
    if (status != ZY_STATUS_OK) return fail("zyGetDeviceInfoString", status);
    if ((status = zyOpenDevice(0, ZY_OPEN_BY_INDEX, &hDevice)) != ZY_STATUS_OK) return fail("zyOpenDevice", status);
    status = zyGetParamInt(hDevice, "width", &width);
    if (status == ZY_STATUS_OK) status = zyGetParamInt(hDevice, "height", &height);
    if (status != ZY_STATUS_OK) {
        /* The handle is closed before leaving, and the result of that close is dropped so that the
           status of the failed read is reported. */
        zyCloseDevice(hDevice);
        return fail("zyGetParamInt", status);
    }
    if ((status = zyCloseDevice(hDevice)) != ZY_STATUS_OK) return fail("zyCloseDevice", status);
    printf("camera %s: %d x %d\n", serial, (int)width, (int)height);
    return 0;
}
