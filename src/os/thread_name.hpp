#pragma once

namespace brenvik_hub::os {

// Names the calling thread as system tools show it (top, /proc/<pid>/task/*/comm), so that a
// profile of the hub tells its threads apart. At most 15 characters.
void name_this_thread(const char* name) noexcept;

} // namespace brenvik_hub::os
