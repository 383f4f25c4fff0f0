#pragma once

#include <expected>
#include <string>
#include <utility>

namespace brenvik_hub {

// A failure as the pages see it: one user-readable message.
struct Error {
    std::string message;
};

template <class T> using Result = std::expected<T, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected(Error{std::move(message)});
}

} // namespace brenvik_hub
