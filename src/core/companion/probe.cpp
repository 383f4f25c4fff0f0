#include "core/companion/probe.hpp"

#include "core/companion/utf8.hpp"
#include "os/tcp.hpp"
#include "os/termination.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <span>
#include <string>

namespace brenvik_hub {

namespace {

constexpr std::string_view header_end = "\r\n\r\n";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string health_request(std::uint16_t port)
{
    return "GET /health HTTP/1.1\r\nHost: " + std::string(companion_host) + ":" + std::to_string(port) +
           "\r\nConnection: close\r\n\r\n";
}

} // namespace

std::optional<Json> parse_health_answer(std::string_view answer)
{
    if (answer.size() < 12 || !(answer.starts_with("HTTP/1.1 200") || answer.starts_with("HTTP/1.0 200"))) {
        return std::nullopt;
    }
    if (!is_valid_utf8(answer)) {
        return std::nullopt;
    }
    const auto end = answer.find(header_end);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view body = answer.substr(end + header_end.size());
    // The parser would skip a byte-order mark and stop at a NUL byte; only white space may
    // surround the value.
    if (body.starts_with(byte_order_mark) || body.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Json> probe_health(std::uint16_t port, const ProbeLimits& limits)
{
    // A hub asked to end during start-up probes no more: it neither waits nor connects.
    if (os::termination_requested()) {
        return std::nullopt;
    }
    auto connection = os::TcpConnection::connect_loopback(port, limits.connect);
    if (!connection) {
        return std::nullopt;
    }
    // Sending and receiving share one deadline, the receive limit: a peer that answers a byte
    // now and then (a streaming endpoint, a companion stuck in a loop) would otherwise hold the
    // probe until the size bound, for hours.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limits.receive;
    const auto left = [&deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    };
    if (!connection->set_timeouts(limits.receive, std::min(limits.send, limits.receive))) {
        return std::nullopt;
    }
    std::string answer;
    std::array<std::byte, 8192> buffer{};
    // The answer is read to the end of the connection, and the companion's short answer and its
    // close come a moment apart: with the mark at the buffer's size the wait below ends once,
    // at the close, rather than once for each. Without the mark it still works, waking twice.
    (void)connection->set_receive_low_mark(buffer.size());
    const std::string request = health_request(port);
    if (!connection->send_all(std::as_bytes(std::span(request)))) {
        return std::nullopt;
    }

    for (;;) {
        // A termination request ends the wait at once (the connection watches for it), so the
        // whole of what is left can be waited for.
        const auto remaining = left();
        if (remaining <= std::chrono::milliseconds(0)) {
            return std::nullopt;
        }
        const auto readable = connection->wait_readable(remaining);
        if (!readable) {
            return std::nullopt;
        }
        if (!*readable) {
            continue;
        }
        const auto got = connection->receive(buffer);
        if (!got) {
            return std::nullopt;
        }
        if (*got == 0) {
            break;
        }
        if (answer.size() + *got > limits.max_answer_bytes) {
            return std::nullopt;
        }
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes viewed as characters
        answer.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
    return parse_health_answer(answer);
}

} // namespace brenvik_hub
