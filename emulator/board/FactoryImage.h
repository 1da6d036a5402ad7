// The factory flash files: the partition table and user set 0, at the addresses the
// library's flash file layer expects.
#pragma once

#include <cstdint>

namespace zyemu {

class Flash;

constexpr uint32_t kFactoryPartitionTableAddr = 0x800000;
constexpr uint32_t kFactoryUserSetAddr = 0x810000;        // user set n at + n * 0x10000, files 0..3
constexpr uint32_t kFactoryDataFileAddr = 0x850000;       // file 4, 256 KiB
constexpr uint32_t kFactoryProtectedFileAddr = 0x890000;  // file 5, flags 0x1

// Writes the table text and user set 0 as the library stores them: the text, its last word
// completed with zero bytes, the rest of each sector left as it was (erased in a new image).
void writeFactoryFiles(Flash &flash);

}  // namespace zyemu
