#pragma once

#include <nlohmann/json.hpp>

namespace brenvik_hub {

// Members keep the order in which they are set: the pages' records have a fixed member order.
using Json = nlohmann::ordered_json;

} // namespace brenvik_hub
