// attach.cpp - the layer's start-up work, the one place where the DLLs
// above kernel32 register what ExitProcess does for them.
#include "start/attach.h"

#include "driver/driver.h"
#include "gdi32/gdi_internal.h"
#include "kernel32/process.h"

namespace w32 {

void AttachProcess(int argc, char **argv)
{
    k32::InitProcess(argc, argv);
    k32::OnProcessExit(gdi::ReportLiveObjects);
    k32::OnProcessExit(drv::FinishSession);
}

}  // namespace w32
