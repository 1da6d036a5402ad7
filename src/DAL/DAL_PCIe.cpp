/*
 * Fills the driver access table with the PCIe functions, so upper layers can call through its
 * slots. Each slot gets a function, which spares callers a null test; three of them share a stub
 * that does nothing.
 */
#include "DAL/DAL_PCIe.h"

// Its variadic signature matches those three slots exactly, so no cast is needed. It ignores its
// arguments and reports success.
uint32_t Nothing_PCIe_PLDA(dalctx *, ...) { return ZY_STATUS_OK; }

void DAL_PCIe_InitHandlers(dalhand *table) {
    table->StartAcquisition = StartAcquisition_PCIe_PLDA;
    table->StopAcquisition = StopAcquisition_PCIe_PLDA;
    table->SetReg = SetReg_PCIe_PLDA;
    table->GetReg = GetReg_PCIe_PLDA;
    table->GetDeviceIdentity = GetDeviceIdentity_PCIe_PLDA;
    table->AnnounceBuffer = AnnounceBuffer_PCIe_PLDA;
    table->AllocAndAnnounceBuffer = AllocAndAnnounceBuffer_PCIe_PLDA;
    table->FlushQueue = FlushQueue_PCIe_PLDA;
    table->QueueBuffer = QueueBuffer_PCIe_PLDA;
    table->RevokeBuffer = RevokeBuffer_PCIe_PLDA;
    table->ProcessDeviceEvents = ProcessDeviceEvents_PCIe_PLDA;
    table->RegisterEvent = RegisterEvent_PCIe_PLDA;
    table->UnRegisterEvent = UnRegisterEvent_PCIe_PLDA;
    table->EventGetInfo = EventGetInfo_PCIe_PLDA;
    table->EventFlush = EventFlush_PCIe_PLDA;
    table->EventKill = EventKill_PCIe_PLDA;
    table->EventGetData = EventGetData_PCIe_PLDA;
    table->EventGetDataInfo = Nothing_PCIe_PLDA;
    table->SerialTransfer = SerialTransfer_PCIe_PLDA;
    table->Spare19 = Nothing_PCIe_PLDA;
    table->StreamStop = Nothing_PCIe_PLDA;
}
