/* Plugs an emulated camera in, finds it through the library, hears the library's diagnostic
 * lines through the emulator's listener, then streams from it with the installed example
 * (grab.c, its main renamed zy_grab_main). Usage: consumer_emu [FRAMES] */
#include <stdio.h>
#include <string.h>

#include <zyApi.h>
#include <zyemu.h>

int zy_grab_main(int argc, char **argv);

static unsigned lines_heard;
static void on_line(void *ctx, const char *line) {
    (void)ctx;
    if (strstr(line, "zyemu ") != line) ++lines_heard;
}

int main(int argc, char **argv) {
    zyemu_camera cam;
    int id = -1;
    uint32_t count = 0, status;
    char serial[9] = {0};

    memset(&cam, 0, sizeof cam);
    cam.serial_number = 0x00002B28u;
    cam.user_id = 0x43414D31u; /* "CAM1" */
    cam.sensor = ZYEMU_SENSOR_CMV20000;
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
    status = zyGetDeviceInfoString(0, "device_serial_number", serial, sizeof serial - 1);
    if (status != ZY_STATUS_OK || strcmp(serial, "00002B28") != 0) {
        fprintf(stderr, "consumer_emu: serial number \"%s\", status %u\n", serial, (unsigned)status);
        return 1;
    }
    /* A refused argument is said on the debugger output channel. */
    zyemu_set_debug_listener(on_line, NULL);
    status = zyOpenDevice(0, ZY_OPEN_BY_INDEX, NULL);
    zyemu_set_debug_listener(NULL, NULL);
    if (status != ZY_STATUS_BAD_ARGUMENT || lines_heard == 0) {
        fprintf(stderr, "consumer_emu: zyOpenDevice without a handle: status %u, %u diagnostic line(s)\n",
                (unsigned)status, lines_heard);
        return 1;
    }
    printf("emulated camera %d: %s, %u diagnostic line(s)\n", id, serial, lines_heard);
    fflush(stdout);
    return zy_grab_main(argc, argv);
}
