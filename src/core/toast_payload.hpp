#pragma once

#include "core/json.hpp"

#include <string>

namespace brenvik_hub {

struct ToastPayload {
    std::string title;
    std::string body;

    bool operator==(const ToastPayload&) const = default;
};

// {"title": ..., "body": ...} in that order.
[[nodiscard]] Json to_json(const ToastPayload& payload);

} // namespace brenvik_hub
