#include "os/process_wait.hpp"

#include <windows.h>

namespace brenvik_hub::os {

bool wait_for_process_end(std::uint32_t pid, std::chrono::milliseconds limit)
{
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        return ::GetLastError() == ERROR_INVALID_PARAMETER; // no such process: it has ended
    }
    const DWORD waited = ::WaitForSingleObject(process, static_cast<DWORD>(limit.count()));
    ::CloseHandle(process);
    return waited == WAIT_OBJECT_0;
}

} // namespace brenvik_hub::os
