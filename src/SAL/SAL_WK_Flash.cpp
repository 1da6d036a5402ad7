// SPI flash through the FPGA's command engine (registers 31 and 32), the flash
// geometry and the user NV memory.
#include <cstdio>
#include <vector>

#include "Base/zyApiLog.h"
#include "Platform/Platform.h"
#include "SAL/SAL.h"
#include "SAL/SAL_WK_Board.h"

namespace {

constexpr uint32_t kOpRead = 0x03000000u;
constexpr uint32_t kOpProgram = 0x02000000u;
constexpr uint32_t kOpSectorErase = 0xD8000000u;
constexpr uint32_t kOpReadStatus = 0x05000000u;
constexpr uint32_t kEngineBusy = 0x80000000u;

constexpr uint32_t kReadyFastPolls = 50;
constexpr uint32_t kReadyPolls = 2000;

// A page program ends within a few milliseconds and a 64 KiB erase within a few
// seconds. Status polls beyond these bounds give up with ZY_STATUS_TIMEOUT:
// 50 immediate then 1 ms apart (about 0.5 s) after a program, 50 ms apart (5 s) after an erase.
constexpr uint32_t kProgramStatusFastPolls = 50;
constexpr uint32_t kProgramStatusPolls = 500;
constexpr uint32_t kEraseStatusPolls = 100;
constexpr uint32_t kEraseStatusPollMs = 50;

// A word whose program fails after the user sector was erased is tried again
// this many times in all before the rewrite gives up.
constexpr uint32_t kNVMemWordTries = 3;

uint32_t reverseBytes(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

uint32_t waitReady(salctx *ctx) {
    uint32_t status = WaitForSpiReady(ctx);
    if (status != ZY_STATUS_OK) zyApiLog("Error on SAL call (%d) - WaitForSpiReady(ctx)\n", static_cast<int>(status));
    return status;
}

uint32_t setReg(salctx *ctx, uint32_t reg, uint32_t value) {
    uint32_t status = ctx->dalhand->SetReg(ctx->dalctx, reg, value);
    if (status != ZY_STATUS_OK)
        zyApiLog("Error on SAL call (%d) - SAL_SetFPGARegister(ctx, %u, 0x%x)\n", static_cast<int>(status), reg, value);
    return status;
}

// One status read: (wait); read-status command; (wait); data register.
uint32_t readStatus(salctx *ctx, uint32_t *stat) {
    uint32_t status = waitReady(ctx);
    if (status == ZY_STATUS_OK) status = setReg(ctx, FPGA_REG_FLASH_SPI_CMD, kOpReadStatus);
    if (status == ZY_STATUS_OK) status = waitReady(ctx);
    if (status == ZY_STATUS_OK) {
        status = ctx->dalhand->GetReg(ctx->dalctx, FPGA_REG_FLASH_SPI_DATA, stat);
        if (status != ZY_STATUS_OK)
            zyApiLog("Error on SAL call (%d) - SAL_GetFPGARegister(ctx, FPGA_REG_FLASH_SPI_DATA, &stat)\n",
                     static_cast<int>(status));
    }
    return status;
}

// Polls the status word until it reads 0; the word is tested whole.
uint32_t waitStatusClear(salctx *ctx, uint32_t polls, uint32_t fastPolls, uint32_t sleepMs, bool sleepFirst,
                         const char *op) {
    uint32_t stat = 0;
    for (uint32_t i = 0; i < polls; ++i) {
        if (sleepFirst) plat::sleepMs(sleepMs);
        uint32_t status = readStatus(ctx, &stat);
        if (status != ZY_STATUS_OK) return status;
        if (stat == 0) return ZY_STATUS_OK;
        if (!sleepFirst && i + 1 >= fastPolls) plat::sleepMs(sleepMs);
    }
    zyApiLog("%s - flash status stays x%x\n", op, stat);
    return ZY_STATUS_TIMEOUT;
}

uint32_t writeNVMemWord(salctx *ctx, uint32_t address, uint32_t value) {
    uint32_t status = ZY_STATUS_OK;
    for (uint32_t attempt = 0; attempt < kNVMemWordTries; ++attempt) {
        status = SAL_Flash_Write32(ctx, address, value);
        if (status == ZY_STATUS_OK) return status;
    }
    zyApiLog("Error on SAL call (%d) - SAL_Flash_Write32(ctx, NV_MEM_VALUE_ADDR(i), UserNVMemDat[i])\n",
             static_cast<int>(status));
    return status;
}

// The journal's state words, each programmed once over the erased word: a rewrite has begun
// (the journal sector may hold words), the journal holds the whole new content (with its
// checksum), the user sector holds it too.
constexpr uint32_t kJournalBegun = 0x4E564A31u;
constexpr uint32_t kJournalChecksum = 1;
constexpr uint32_t kJournalComplete = 0x4E564A32u;
constexpr uint32_t kJournalDone = 0x4E564A33u;
constexpr uint32_t kErased = 0xFFFFFFFFu;

uint32_t journalState(uint32_t word) { return FLASH_MEM_USER_JOURNAL_STATE + 4 * word; }

uint32_t checksumOf(const std::vector<uint32_t> &words) {
    uint32_t h = 2166136261u;  // FNV-1a over the words' bytes
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) h = (h ^ ((w >> (8 * b)) & 0xFFu)) * 16777619u;
    return h;
}

uint32_t readWords(salctx *ctx, uint32_t address, std::vector<uint32_t> *words) {
    for (uint32_t i = 0; i < USER_NV_MEM_WORDS; ++i) {
        uint32_t status = SAL_Flash_Read32(ctx, address + 4 * i, &(*words)[i]);
        if (status != ZY_STATUS_OK) {
            zyApiLog("Error on SAL call (%d) - SAL_Flash_Read32(ctx, NV_MEM_VALUE_ADDR(i), &(UserNVMemDat[i]))\n",
                     static_cast<int>(status));
            return status;
        }
    }
    return ZY_STATUS_OK;
}

// Erases the user sector and programs every word of it from words.
uint32_t rewriteUserSector(salctx *ctx, const std::vector<uint32_t> &words) {
    uint32_t status = SAL_Flash_Sector_Erase(ctx, FLASH_MEM_USER_SPACE);
    if (status != ZY_STATUS_OK) {
        zyApiLog("Error on SAL call (%d) - SAL_Flash_Sector_Erase(ctx, FLASH_MEM_USER_SPACE)\n",
                 static_cast<int>(status));
        return status;
    }
    for (uint32_t i = 0; i < USER_NV_MEM_WORDS; ++i) {
        status = writeNVMemWord(ctx, NV_MEM_VALUE_ADDR(i), words[i]);
        if (status != ZY_STATUS_OK) return status;
    }
    return ZY_STATUS_OK;
}

// Back at rest: both journal sectors erased, the state sector last.
uint32_t dropJournal(salctx *ctx) {
    uint32_t status = SAL_Flash_Sector_Erase(ctx, FLASH_MEM_USER_JOURNAL);
    if (status == ZY_STATUS_OK) status = SAL_Flash_Sector_Erase(ctx, FLASH_MEM_USER_JOURNAL_STATE);
    if (status != ZY_STATUS_OK) zyApiLog("SAL_WK - the user NV memory's journal stays (%d)\n", static_cast<int>(status));
    return status;
}

// A rewrite that an earlier open left (the process ended, the power went) is finished from the
// journal when it held the whole new content, else dropped: the user sector then still holds
// its old content, as the rewrite erases it only after the journal is complete.
uint32_t settleJournal(salctx *ctx) {
    if (ctx->user_nvmem_settled) return ZY_STATUS_OK;
    uint32_t state[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t status = SAL_Flash_Read32(ctx, journalState(i), &state[i]);
        if (status != ZY_STATUS_OK) return status;
        if (i == 0 && state[0] == kErased) {
            ctx->user_nvmem_settled = 1;
            return ZY_STATUS_OK;
        }
    }
    if (state[0] == kJournalBegun && state[2] == kJournalComplete && state[3] != kJournalDone) {
        std::vector<uint32_t> words(USER_NV_MEM_WORDS);
        uint32_t status = readWords(ctx, FLASH_MEM_USER_JOURNAL, &words);
        if (status != ZY_STATUS_OK) return status;
        if (checksumOf(words) == state[kJournalChecksum]) {
            zyApiLog("SAL_WK - the user NV memory's cut rewrite is finished from its journal\n");
            status = rewriteUserSector(ctx, words);
            if (status != ZY_STATUS_OK) return status;
        }
    }
    uint32_t status = dropJournal(ctx);
    if (status == ZY_STATUS_OK) ctx->user_nvmem_settled = 1;
    return status;
}

}  // namespace

uint32_t SAL_WK_GetFlashInfo(flash_info *info) {
    ZY_CHECK_VALUE(info, "flash_info", "SAL\\SAL_WK");
    info->partition_table_offset = FLASH_PARTITION_TABLE_OFFSET;
    info->reserved = 0x10000;
    info->sector_size = FLASH_SECTOR_SIZE;
    return ZY_STATUS_OK;
}

uint32_t WaitForSpiReady(salctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    uint32_t stat = 0;
    for (uint32_t i = 1;; ++i) {
        uint32_t status = SAL_HasRegisterAccess(ctx) ? ctx->dalhand->GetReg(ctx->dalctx, FPGA_REG_FLASH_SPI_CMD, &stat)
                                                     : ZY_STATUS_REQUEST_FAILED;
        if (status != ZY_STATUS_OK) {
            zyApiLog("Error on SAL call (%d) - SAL_GetFPGARegister(ctx, FPGA_REG_FLASH_SPI_CMD, &stat)\n",
                     static_cast<int>(status));
            return status;
        }
        if ((stat & kEngineBusy) == 0) return ZY_STATUS_OK;
        if (i > kReadyFastPolls) plat::sleepMs(1);
        if (i >= kReadyPolls) {
            std::printf("WaitForSpiReady timeout stat:x%x\n", stat);
            return ZY_STATUS_TIMEOUT;
        }
    }
}

uint32_t SAL_Flash_Read32(salctx *ctx, uint32_t address, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    if (!SAL_HasRegisterAccess(ctx)) return ZY_STATUS_REQUEST_FAILED;
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    uint32_t status = waitReady(ctx);
    if (status == ZY_STATUS_OK) status = setReg(ctx, FPGA_REG_FLASH_SPI_CMD, kOpRead + (address & 0xFFFFFFu));
    if (status == ZY_STATUS_OK) status = waitReady(ctx);
    if (status != ZY_STATUS_OK) return status;
    uint32_t raw = 0;
    status = ctx->dalhand->GetReg(ctx->dalctx, FPGA_REG_FLASH_SPI_DATA, &raw);
    if (status != ZY_STATUS_OK) {
        zyApiLog("Error on SAL call (%d) - SAL_GetFPGARegister(ctx, FPGA_REG_FLASH_SPI_DATA, &dat)\n",
                 static_cast<int>(status));
        return status;
    }
    *value = reverseBytes(raw);
    return ZY_STATUS_OK;
}

uint32_t SAL_Flash_Write32(salctx *ctx, uint32_t address, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    if (!SAL_HasRegisterAccess(ctx)) return ZY_STATUS_REQUEST_FAILED;
    uint32_t status = waitReady(ctx);
    if (status == ZY_STATUS_OK) status = setReg(ctx, FPGA_REG_FLASH_SPI_DATA, reverseBytes(value));
    if (status == ZY_STATUS_OK) status = setReg(ctx, FPGA_REG_FLASH_SPI_CMD, kOpProgram + (address & 0xFFFFFFu));
    if (status != ZY_STATUS_OK) return status;
    return waitStatusClear(ctx, kProgramStatusPolls, kProgramStatusFastPolls, 1, false, "SAL_Flash_Write32");
}

uint32_t SAL_Flash_Sector_Erase(salctx *ctx, uint32_t address) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    if (!SAL_HasRegisterAccess(ctx)) return ZY_STATUS_REQUEST_FAILED;
    uint32_t status = waitReady(ctx);
    if (status == ZY_STATUS_OK) status = setReg(ctx, FPGA_REG_FLASH_SPI_CMD, kOpSectorErase + (address & 0xFFFFFFu));
    if (status != ZY_STATUS_OK) return status;
    return waitStatusClear(ctx, kEraseStatusPolls, 0, kEraseStatusPollMs, true, "SAL_Flash_Sector_Erase");
}

uint32_t SAL_WK_SetUserNVMemAddr(salctx *ctx, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    if (value >= USER_NV_MEM_WORDS) return ZY_STATUS_BAD_VALUE;
    ctx->User_NVMem_Addr = value;
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_GetUserNVMemAddr(salctx *ctx, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    *value = ctx->User_NVMem_Addr;
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_GetUserNVMemDat(salctx *ctx, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    // The index is only ever set in range; a stray one must not read outside the user sector.
    if (ctx->User_NVMem_Addr >= USER_NV_MEM_WORDS) return ZY_STATUS_BAD_VALUE;
    uint32_t status = settleJournal(ctx);
    if (status == ZY_STATUS_OK) status = SAL_Flash_Read32(ctx, NV_MEM_VALUE_ADDR(ctx->User_NVMem_Addr), value);
    if (status != ZY_STATUS_OK) {
        zyApiLog(
            "Error on SAL call (%d) - SAL_Flash_Read32(ctx, NV_MEM_VALUE_ADDR(ctx->User_NVMem_Addr), "
            "user_header_dat)\n",
            static_cast<int>(status));
        return status;
    }
    return ZY_STATUS_OK;
}

// Read the whole user sector, erase it and write it back with the one word changed. The new
// content goes to the journal first, so that a rewrite cut at any moment leaves the old content
// or, finished from the journal at the next access, the new one. Once the journal is complete a
// failed step keeps it: the next access finishes the rewrite.
uint32_t SAL_WK_SetUserNVMemDat(salctx *ctx, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    if (ctx->User_NVMem_Addr >= USER_NV_MEM_WORDS) return ZY_STATUS_BAD_VALUE;
    uint32_t status = settleJournal(ctx);
    if (status != ZY_STATUS_OK) return status;
    std::vector<uint32_t> UserNVMemDat(USER_NV_MEM_WORDS);
    status = readWords(ctx, FLASH_MEM_USER_SPACE, &UserNVMemDat);
    if (status != ZY_STATUS_OK) return status;
    UserNVMemDat[ctx->User_NVMem_Addr] = value;

    ctx->user_nvmem_settled = 0;
    status = writeNVMemWord(ctx, journalState(0), kJournalBegun);
    // Erased words need no program: the journal sector is erased at rest.
    for (uint32_t i = 0; i < USER_NV_MEM_WORDS && status == ZY_STATUS_OK; ++i)
        if (UserNVMemDat[i] != kErased) status = writeNVMemWord(ctx, FLASH_MEM_USER_JOURNAL + 4 * i, UserNVMemDat[i]);
    if (status == ZY_STATUS_OK) status = writeNVMemWord(ctx, journalState(kJournalChecksum), checksumOf(UserNVMemDat));
    if (status == ZY_STATUS_OK) status = writeNVMemWord(ctx, journalState(2), kJournalComplete);
    if (status != ZY_STATUS_OK) {
        // The user sector is untouched: the journal goes.
        if (dropJournal(ctx) == ZY_STATUS_OK) ctx->user_nvmem_settled = 1;
        return status;
    }
    status = rewriteUserSector(ctx, UserNVMemDat);
    if (status != ZY_STATUS_OK) return status;
    status = writeNVMemWord(ctx, journalState(3), kJournalDone);
    if (status == ZY_STATUS_OK && dropJournal(ctx) == ZY_STATUS_OK) ctx->user_nvmem_settled = 1;
    // The user sector holds the new content; a journal left behind is dropped at the next access.
    return ZY_STATUS_OK;
}
