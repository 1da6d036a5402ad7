/* grab: opens the first camera, streams a few frames of a small window with
 * the events API and closes again. Usage: grab [FRAMES]
 * The window setters belong to the CMV20000 model; the 4096-column model
 * refuses them with status 26.
 * Every call is checked; a failure prints its status number and ends the run. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "zyApi.h"

#define NUM_BUFFERS 4
#define WIDTH 1024
#define HEIGHT 64
#define PAGE 4096
#define TIMEOUT_MS 5000

static int check(const char *what, uint32_t status) {
    if (status != ZY_STATUS_OK) fprintf(stderr, "grab: %s failed with status %u\n", what, (unsigned)status);
    return status == ZY_STATUS_OK;
}

/* The DMA engine wants page-aligned buffers; C99 has no aligned allocator,
 * so each buffer keeps the block it was carved from. */
typedef struct {
    void *block;
    void *memory;
    void *hBuffer;
} Buffer;

static int allocate(Buffer *b, size_t size) {
    b->block = malloc(size + PAGE - 1);
    if (b->block == NULL) return 0;
    b->memory = (void *)(((uintptr_t)b->block + PAGE - 1) & ~(uintptr_t)(PAGE - 1));
    return 1;
}

static int stream(HANDLE hDevice, void *hEvent, Buffer *buffers, int32_t size, unsigned frames) {
    unsigned i;
    for (i = 0; i < NUM_BUFFERS; ++i) {
        if (!allocate(&buffers[i], (size_t)size)) return check("malloc", ZY_STATUS_NO_MEMORY);
        if (!check("zyAnnounceBuffer",
                   zyAnnounceBuffer(hDevice, buffers[i].memory, size, &buffers[i], &buffers[i].hBuffer)))
            return 0;
        if (!check("zyQueueBuffer", zyQueueBuffer(hDevice, buffers[i].hBuffer))) return 0;
    }
    if (!check("zyStartAcquisition", zyStartAcquisition(hDevice))) return 0;
    for (i = 0; i < frames; ++i) {
        ZY_EVENT_DATA event; /* what zyEventGetData delivers for every filled buffer */
        uint32_t event_size = sizeof event, number = 0, width = 0, height = 0;
        const Buffer *filled;
        if (!check("zyEventGetData", zyEventGetData(hDevice, hEvent, &event, &event_size, TIMEOUT_MS))) return 0;
        filled = (const Buffer *)event.pPrivate;
        if (!check("zyGetImageMetaData(frame number)",
                   zyGetImageMetaData(filled->memory, ZY_META_FRAME_NUMBER, &number)) ||
            !check("zyGetImageMetaData(width)", zyGetImageMetaData(filled->memory, ZY_META_WIDTH, &width)) ||
            !check("zyGetImageMetaData(height)", zyGetImageMetaData(filled->memory, ZY_META_HEIGHT, &height)))
            return 0;
        printf("frame %u: %u x %u\n", (unsigned)number, (unsigned)width, (unsigned)height);
        if (width != WIDTH || height != HEIGHT) {
            fprintf(stderr, "grab: the frame is %u x %u, not %d x %d\n", (unsigned)width, (unsigned)height, WIDTH,
                    HEIGHT);
            return 0;
        }
        if (!check("zyQueueBuffer", zyQueueBuffer(hDevice, event.hBuffer))) return 0;
    }
    return 1;
}

/* Undoes what stream() set up, however far it came. */
static int teardown(HANDLE hDevice, void *hEvent, Buffer *buffers) {
    int ok = check("zyStopAcquisition", zyStopAcquisition(hDevice));
    unsigned i;
    ok &= check("zyFlushQueue", zyFlushQueue(hDevice, 0));
    ok &= check("zyEventKill", zyEventKill(hDevice, hEvent));
    for (i = 0; i < NUM_BUFFERS; ++i) {
        void *memory = NULL, *priv = NULL;
        if (buffers[i].hBuffer != NULL)
            ok &= check("zyRevokeBuffer", zyRevokeBuffer(hDevice, buffers[i].hBuffer, &memory, &priv));
        free(buffers[i].block);
    }
    ok &= check("zyUnRegisterEvent", zyUnRegisterEvent(hDevice, ZY_EVENT_NEW_BUFFER));
    return ok;
}

int main(int argc, char **argv) {
    unsigned frames = argc > 1 ? (unsigned)strtoul(argv[1], NULL, 10) : 5;
    uint32_t count = 0;
    HANDLE hDevice = NULL;
    void *hEvent = NULL;
    Buffer buffers[NUM_BUFFERS] = {{NULL, NULL, NULL}};
    /* The header, then at most 16 bits per pixel, in whole pages. */
    const int32_t size = (ZY_IMAGE_HEADER_SIZE + WIDTH * HEIGHT * 2 + PAGE - 1) / PAGE * PAGE;
    int ok;

    if (!check("zyGetNumberDevices", zyGetNumberDevices(&count))) return 1;
    printf("%u camera(s)\n", (unsigned)count);
    if (count == 0) return 1;
    if (!check("zyOpenDevice", zyOpenDevice(0, ZY_OPEN_BY_INDEX, &hDevice))) return 1;

    ok = check("zySetParamInt(width)", zySetParamInt(hDevice, "width", WIDTH)) &&
         check("zySetParamInt(height)", zySetParamInt(hDevice, "height", HEIGHT));
    if (ok && check("zyRegisterEvent", zyRegisterEvent(hDevice, ZY_EVENT_NEW_BUFFER, &hEvent))) {
        ok = stream(hDevice, hEvent, buffers, size, frames);
        ok &= teardown(hDevice, hEvent, buffers);
    } else {
        ok = 0;
    }
    ok &= check("zyCloseDevice", zyCloseDevice(hDevice));
    return ok ? 0 : 1;
}
