#pragma once

#include <expected>
#include <string>

namespace brenvik_hub::os {

// An operating-system failure: the raw code is kept and turned into text only when shown.
struct OsError {
    long code = 0;

    // "<system message> (os error N)"
    [[nodiscard]] std::string text() const;
};

template <class T> using OsResult = std::expected<T, OsError>;

// The calling thread's last error (errno / GetLastError()).
[[nodiscard]] OsError last_os_error();

} // namespace brenvik_hub::os
