// Buffers, streaming and events: not yet provided by this build.
#include "DAL/DAL_PCIe.h"

uint32_t AnnounceBuffer_PCIe_PLDA(dalctx *, void *, int32_t, void *, void **) { return ZY_STATUS_NOT_IMPLEMENTED; }
uint32_t AllocAndAnnounceBuffer_PCIe_PLDA(dalctx *, int32_t, void *, void **) { return ZY_STATUS_NOT_IMPLEMENTED; }
uint32_t FlushQueue_PCIe_PLDA(dalctx *, uint32_t) { return ZY_STATUS_NOT_IMPLEMENTED; }
uint32_t QueueBuffer_PCIe_PLDA(dalctx *, void *) { return ZY_STATUS_NOT_IMPLEMENTED; }
uint32_t RevokeBuffer_PCIe_PLDA(dalctx *, void *, void **, void **) { return ZY_STATUS_NOT_IMPLEMENTED; }
uint32_t ProcessDeviceEvents_PCIe_PLDA(dalctx *, uint32_t) { return ZY_STATUS_NOT_IMPLEMENTED; }
uint32_t RegisterEvent_PCIe_PLDA(dalctx *, uint32_t, void **) { return ZY_STATUS_NOT_IMPLEMENTED; }
uint32_t UnRegisterEvent_PCIe_PLDA(dalctx *, uint32_t) { return ZY_STATUS_NOT_IMPLEMENTED; }
uint32_t EventGetInfo_PCIe_PLDA(dalctx *, void *, uint32_t, uint32_t *) { return ZY_STATUS_NOT_IMPLEMENTED; }
uint32_t EventFlush_PCIe_PLDA(dalctx *, void *) { return ZY_STATUS_NOT_IMPLEMENTED; }
uint32_t EventKill_PCIe_PLDA(dalctx *, void *) { return ZY_STATUS_NOT_IMPLEMENTED; }
uint32_t EventGetData_PCIe_PLDA(dalctx *, void *, void *, uint32_t *, uint32_t) { return ZY_STATUS_NOT_IMPLEMENTED; }
