/*
 * Writes the factory files as word-aligned blobs through the raw back door of the flash, so
 * neither the AND rule of page programming nor busy time applies, and Flash::factory can call it
 * while building a new image.
 */
#include "board/FactoryImage.h"

#include <vector>

#include "FactoryTexts.h"
#include "board/Flash.h"

namespace zyemu {

namespace {
void writeStored(Flash &flash, uint32_t addr, const unsigned char *text, uint32_t size) {
    std::vector<unsigned char> stored(text, text + size);
    // Rounds up to whole 4-byte words: 10 bytes become 12, while 12 stay 12.
    stored.resize((size + 3) / 4 * 4, 0);
    flash.writeRaw(addr, stored.data(), static_cast<uint32_t>(stored.size()));
}
}  // namespace

void writeFactoryFiles(Flash &flash) {
    writeStored(flash, kFactoryPartitionTableAddr, kFactoryPartitionTable, sizeof kFactoryPartitionTable);
    writeStored(flash, kFactoryUserSetAddr, kFactoryUserSet0, sizeof kFactoryUserSet0);
}

}  // namespace zyemu
