/* Plugs an emulated 4096-column camera in and finds it through the library. */
#include <stdio.h>
#include <string.h>

#include <zyApi.h>
#include <zyemu.h>

/* Resets the emulator, plugs in one camera and checks that the library counts exactly one device
   and reports its serial number. Each failure prints the reason and exits with 1. */
int main(void) {
    zyemu_camera cam;
    int id = -1;
    uint32_t count = 0, status;
    char serial[9] = {0};

    memset(&cam, 0, sizeof cam);
    cam.serial_number = 0x00101A26u;
    cam.user_id = 0x43414D31u; /* "CAM1" */
    cam.sensor = ZYEMU_SENSOR_4096;
    cam.lens = ZYEMU_LENS_NONE;
    if (zyemu_reset() != 0 || zyemu_add_camera(&cam, &id) != 0) {
        fprintf(stderr, "consumer_emu: the emulated camera cannot be plugged in\n");
        return 1;
    }
    if ((status = zyGetNumberDevices(&count)) != ZY_STATUS_OK || count != 1) {
        fprintf(stderr, "consumer_emu: zyGetNumberDevices: status %u, %u camera(s)\n", (unsigned)status,
                (unsigned)count);
        return 1;
    }
    /* Passing 8 of the 9 bytes keeps the last one zero, so the text stays terminated for strcmp.
       The number 0x00101A26 is expected as eight hex digits, leading zeros included. */
    status = zyGetDeviceInfoString(0, "device_serial_number", serial, sizeof serial - 1);
    if (status != ZY_STATUS_OK || strcmp(serial, "00101A26") != 0) {
        fprintf(stderr, "consumer_emu: serial number \"%s\", status %u\n", serial, (unsigned)status);
        return 1;
    }
    printf("emulated camera %d: %s\n", id, serial);
    return 0;
}
