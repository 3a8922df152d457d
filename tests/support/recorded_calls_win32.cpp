// Win32 side of the seam: the test program's own import of SetFileTime is pointed at a
// recorder that passes each call on, the way a debugger would hook it.
#include <windows.h>

#include <cstring>

#include "recorded_calls.h"

namespace kestrin::test {

namespace {

using SetFileTimeCall = BOOL(WINAPI*)(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*);

// What the import entry held before it was first redirected. It is filled before the recorder goes
// in, because the recorder forwards each call through it, and it stays set for the rest of the
// process.
SetFileTimeCall g_real = nullptr;

// FILETIME counts 100-nanosecond ticks from 1601, so 10,000,000 make a second and 11,644,473,600
// seconds lead up to 1970: 116444736000000000 ticks give 0. A null pointer means the call leaves
// that time unchanged.
std::optional<std::int64_t> secondsOf(const FILETIME* time) {
    if (!time) return std::nullopt;
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime);
    return ticks / 10000000 - 11644473600;
}

BOOL WINAPI recordingSetFileTime(HANDLE file,
                                 const FILETIME* created,
                                 const FILETIME* accessed,
                                 const FILETIME* written) {
    // Recorded before the real call runs, so a call that then fails is in the list too.
    recordTimesAsked({secondsOf(created), secondsOf(written), accessed == nullptr});
    return g_real(file, created, accessed, written);
}

// The program's import table entry for kernel32's SetFileTime; null if it imports none.
void** importOfSetFileTime() {
    // A null name gives the module of the program itself, so calls made from inside other DLLs use
    // their own import tables and are not seen. Offsets in the headers are relative to this base.
    auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    // The descriptor array ends with an entry whose Name is zero.
    for (; module->Name; ++module) {
        if (_stricmp(reinterpret_cast<char*>(base + module->Name), "kernel32.dll") != 0) continue;
        // Two parallel arrays: the first still holds the imported names, while the loader has
        // overwritten the second with function addresses. A name found at one index therefore
        // gives the slot at the same index.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(byName->Name), "SetFileTime") == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

void pointImportAt(void** slot, void* target) {
    DWORD was = 0;
    // Import entries can lie in read-only memory, where a plain store would fault; the earlier
    // protection is put back afterwards.
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was);
    *slot = target;
    VirtualProtect(slot, sizeof *slot, was, &was);
}

}  // namespace

bool systemSetsCreationTimes() {
    return true;
}

void hookTimeCalls(bool on) {
    void** slot = importOfSetFileTime();
    // Without such an import nothing is redirected, and the recording stays empty.
    if (!slot) return;
    // Read only once: if the slot already held the recorder, taking its value again would make the
    // recorder call itself without end.
    if (!g_real) g_real = reinterpret_cast<SetFileTimeCall>(*slot);
    pointImportAt(slot, on ? reinterpret_cast<void*>(&recordingSetFileTime)
                           : reinterpret_cast<void*>(g_real));
}

}  // namespace kestrin::test
