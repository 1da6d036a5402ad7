// Image metadata: fields of the 128-byte header at the start of a filled buffer.
#include <cstring>

#include "zyApi.h"
#include "zyApi/zyApiParam.h"

// Selectors 16 to 23 are refused. Most others name a 4-byte word at four times their number: 5
// starts at byte 20, and 31 at byte 124, the header's last word.
uint32_t zyApiGetImageMetaData(const void *image, int32_t selector, uint32_t *meta_value) {
    if (!((selector >= 0 && selector <= 15) || (selector >= 24 && selector <= 31))) return ZY_STATUS_UNKNOWN_NAME;
    const auto *bytes = static_cast<const uint8_t *>(image);
    size_t at = 0, width = 4;
    switch (selector) {
    case 0: at = 0; break;
    case 1:
        at = 6;
        width = 2;
        break;
    case 2: at = 8; break;
    case 3: at = 12; break;
    case 4:
        at = 18;
        width = 2;
        break;
    default: at = 4 * static_cast<size_t>(selector); break;
    }
    uint32_t v = 0;
    // Assembling byte by byte reads little-endian values and puts no alignment demand on image.
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    *meta_value = v;
    return ZY_STATUS_OK;
}
