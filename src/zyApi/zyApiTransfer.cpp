#include "zyApi/zyApiTransfer.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "Base/zyApiLog.h"
#include "zyApi/zyApiDevice.h"

namespace {

std::string hostPath(const void *val, uint32_t size) {
    const char *p = static_cast<const char *>(val);
    size_t n = 0;
    while (n < size && p[n] != '\0') ++n;
    return std::string(p, n);
}

void printProgress(falctx *, uint32_t percent) {
    std::printf("% 3d%%\r", static_cast<int>(percent));
    std::fflush(stdout);
}

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

uint32_t zyApiTransferHostFileToFlash(ZyDevice *pDev, const void *val, uint32_t size) {
    std::string path = hostPath(val, size);
    long n = 0;
    if (File probe{std::fopen(path.c_str(), "rb")}) {
        // Something that opens but cannot be read (a directory) has no size to trust.
        bool readable = std::fgetc(probe.get()) != EOF || !std::ferror(probe.get());
        if (readable && std::fseek(probe.get(), 0, SEEK_END) == 0) n = std::ftell(probe.get());
        if (n < 0) n = 0;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[n > 0 ? n : 1]);
    if (!buffer) return ZY_STATUS_NO_MEMORY;
    File in{std::fopen(path.c_str(), "rb")};
    if (!in) return ZY_STATUS_HOST_FILE_FAILED;
    size_t got = std::fread(buffer.get(), 1, static_cast<size_t>(n), in.get());
    // A host file that cannot be read whole (a directory, a read error, a file that changed
    // size) must not overwrite the flash file with a part of it.
    bool whole = got == static_cast<size_t>(n) && std::fgetc(in.get()) == EOF && !std::ferror(in.get());
    in.reset();
    if (!whole) return ZY_STATUS_HOST_FILE_FAILED;
    FAL_Set_ProgressCallback(&pDev->falctx, printProgress);
    uint32_t status = FAL_WriteBufferToSelectedFile(&pDev->falctx, buffer.get(), static_cast<uint32_t>(got));
    FAL_Clear_ProgressCallback(&pDev->falctx);
    std::printf("Finished\n");
    return status;
}

uint32_t zyApiTransferFlashToHostFile(ZyDevice *pDev, const void *val, uint32_t size) {
    std::string path = hostPath(val, size);
    // The buffer takes the whole selected file, so a file of any size arrives whole.
    uint32_t total_bytes = 0;
    uint32_t status = pDev->falctx._up.Get_FileSize(&pDev->falctx, &total_bytes);
    if (status != ZY_STATUS_OK) {
        zyApiLog("Error on zySetParam call (%d) - pDev->falctx._up.Get_FileSize(&pDev->falctx, &total_bytes)\n",
                 static_cast<int>(status));
        return status;
    }
    uint32_t capacity = total_bytes > 0 ? total_bytes : 1;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
    if (!buffer) return ZY_STATUS_NO_MEMORY;
    FAL_Set_ProgressCallback(&pDev->falctx, printProgress);
    status = FAL_ReadSelectedFileToBuffer(&pDev->falctx, buffer.get(), capacity);
    FAL_Clear_ProgressCallback(&pDev->falctx);
    std::printf("Finished\n");
    if (status != ZY_STATUS_OK) return status;
    File out{std::fopen(path.c_str(), "wb")};
    if (!out) return ZY_STATUS_HOST_FILE_FAILED;
    // A short write is a failed transfer, not a success with a truncated file.
    if (std::fwrite(buffer.get(), 1, total_bytes, out.get()) != total_bytes) return ZY_STATUS_HOST_FILE_FAILED;
    zyApiLog("Read %d bytes from flash to file %s\n", static_cast<int>(total_bytes), path.c_str());
    if (std::fclose(out.release()) != 0) return ZY_STATUS_HOST_FILE_FAILED;
    return ZY_STATUS_OK;
}
