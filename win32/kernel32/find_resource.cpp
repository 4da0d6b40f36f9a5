// find_resource.cpp - FindResourceA, LoadResource, LockResource and
// SizeofResource over the executable's resources.
//
// The data is the resource as the module holds it: the embedded .res of a
// program built here, or the mapped image of a Windows program under
// run-exe. It is read-only and stays valid as long as the process.
//
// An HRSRC and an HGLOBAL are both the entry's index under a type tag of
// their own, so neither passes for the other (LockResource given an HRSRC
// returns NULL instead of reading the wrong thing), and an index past the
// resources is refused.
#include "base/handle_table.h"
#include "base/out_of_memory.h"
#include "kernel32/last_error.h"
#include "kernel32/process.h"
#include "kernel32/resources.h"
#include "trace/trace.h"

namespace w32::k32 {
namespace {

// The entry behind a handle of `type`, or nullptr.
const ResourceEntry *EntryOfHandle(const void *h, HandleType type)
{
    long index = FixedIndex(reinterpret_cast<uintptr_t>(h), type);
    return index < 0 ? nullptr : ModuleResourceAt(size_t(index));
}

// NULL stands for the executable, as in FindResourceA.
bool IsExecutableOrNull(HMODULE hModule)
{
    return hModule == nullptr || hModule == ExecutableModule();
}

}  // namespace
}  // namespace w32::k32

using namespace w32;
using namespace w32::k32;

// NULL for the module means the executable. A name or type is an ordinal
// (MAKEINTRESOURCE), "#101" for ordinal 101, or a string compared without
// case. Among several languages of one name, a neutral one wins.
HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType)
try {
    W32_TRACE(FindResourceA, hModule, lpName, lpType);
    if (!IsExecutableOrNull(hModule)) {
        SetLastErrorCode(ERROR_INVALID_HANDLE);
        return NULL;
    }
    ResourceLookup found = LookUpModuleResource(ExecutableModule(), lpType, lpName);
    switch (found.result) {
    case Lookup::Found:
        if (found.index < 0xFFFF)
            return reinterpret_cast<HRSRC>(FixedHandle(HandleType::ResourceInfo, found.index));
        SetLastErrorCode(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    case Lookup::NoModule: SetLastErrorCode(ERROR_INVALID_PARAMETER); return NULL;
    case Lookup::NoType: SetLastErrorCode(ERROR_RESOURCE_TYPE_NOT_FOUND); return NULL;
    case Lookup::NoName: SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND); return NULL;
    }
    return NULL;
}
W32_OUT_OF_MEMORY(FindResourceA, nullptr)

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo)
try {
    W32_TRACE(LoadResource, hModule, hResInfo);
    if (!IsExecutableOrNull(hModule) || !EntryOfHandle(hResInfo, HandleType::ResourceInfo)) {
        SetLastErrorCode(ERROR_INVALID_HANDLE);
        return NULL;
    }
    long index = FixedIndex(reinterpret_cast<uintptr_t>(hResInfo), HandleType::ResourceInfo);
    return reinterpret_cast<HGLOBAL>(FixedHandle(HandleType::ResourceData, size_t(index)));
}
W32_OUT_OF_MEMORY(LoadResource, nullptr)

LPVOID WINAPI LockResource(HGLOBAL hResData)
try {
    W32_TRACE(LockResource, hResData);
    const ResourceEntry *e = EntryOfHandle(hResData, HandleType::ResourceData);
    return e ? const_cast<BYTE *>(e->data) : nullptr;
}
W32_OUT_OF_MEMORY(LockResource, nullptr)

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo)
try {
    W32_TRACE(SizeofResource, hModule, hResInfo);
    const ResourceEntry *e = EntryOfHandle(hResInfo, HandleType::ResourceInfo);
    if (!IsExecutableOrNull(hModule) || !e) {
        SetLastErrorCode(ERROR_INVALID_HANDLE);
        return 0;
    }
    return e->size;
}
W32_OUT_OF_MEMORY(SizeofResource, 0)
