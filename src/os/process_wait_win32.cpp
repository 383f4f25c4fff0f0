#include "os/process_wait.hpp"

#include "os/win32/handle.hpp"

namespace brenvik_hub::os {

bool wait_for_process_end(std::uint32_t pid, std::chrono::milliseconds limit)
{
    const win32::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!process.valid()) {
        // No such process any more: it has ended.
        return ::GetLastError() == ERROR_INVALID_PARAMETER;
    }
    return ::WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

} // namespace brenvik_hub::os
