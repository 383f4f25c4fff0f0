#include "os/port_owner.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <utility>

namespace brenvik_hub::os {

namespace {

constexpr std::string_view listening_state = "0A";

std::optional<std::uint32_t> hex_word(std::string_view text)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size() || text.size() != 8) {
        return std::nullopt;
    }
    return value;
}

// The kernel prints each 32-bit word of an address as the number its bytes make in memory, so the
// bytes of 127.0.0.1 read as 0x0100007F on a little-endian machine.
constexpr std::uint32_t word_of_bytes(std::array<unsigned char, 4> bytes)
{
    return std::bit_cast<std::uint32_t>(bytes);
}

std::optional<ListenAddress> address_kind(std::string_view text, TableFamily family)
{
    const std::uint32_t loopback = word_of_bytes({127, 0, 0, 1});
    if (family == TableFamily::Ipv4) {
        const auto word = hex_word(text);
        if (!word) {
            return std::nullopt;
        }
        if (*word == loopback) {
            return ListenAddress::Loopback;
        }
        return *word == 0 ? std::optional(ListenAddress::AnyIpv4) : std::nullopt;
    }
    if (text.size() != 32) {
        return std::nullopt;
    }
    std::array<std::uint32_t, 4> words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto word = hex_word(text.substr(i * 8, 8));
        if (!word) {
            return std::nullopt;
        }
        words[i] = *word;
    }
    if (words == std::array<std::uint32_t, 4>{}) {
        return ListenAddress::AnyIpv6;
    }
    if (words[0] == 0 && words[1] == 0 && words[2] == word_of_bytes({0, 0, 0xFF, 0xFF}) && words[3] == loopback) {
        return ListenAddress::MappedLoopback;
    }
    return std::nullopt;
}

// The next white-space separated field of text, advancing it.
std::string_view next_field(std::string_view& text)
{
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    const auto end = std::min(text.find_first_of(" \t"), text.size());
    const auto field = text.substr(0, end);
    text.remove_prefix(end);
    return field;
}

std::optional<TableListener> listener_of_row(std::string_view row, TableFamily family, std::uint16_t port)
{
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::array<std::string_view, 8> fields{};
    for (auto& field : fields) {
        field = next_field(row);
        if (field.empty()) {
            return std::nullopt;
        }
    }
    const auto local = fields[1];
    const auto colon = local.rfind(':');
    if (colon == std::string_view::npos || fields[3] != listening_state) {
        return std::nullopt;
    }
    const auto port_text = local.substr(colon + 1);
    unsigned local_port = 0;
    if (const auto [end, error] =
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), local_port, 16);
        error != std::errc() || end != port_text.data() + port_text.size() || local_port != port) {
        return std::nullopt;
    }
    const auto address = address_kind(local.substr(0, colon), family);
    std::uint32_t uid = 0;
    const auto uid_text = fields[7];
    if (const auto [end, error] = std::from_chars(uid_text.data(), uid_text.data() + uid_text.size(), uid);
        !address || error != std::errc() || end != uid_text.data() + uid_text.size()) {
        return std::nullopt;
    }
    return TableListener{*address, uid};
}

} // namespace

PortOwner answering_owner(std::span<const Listener> listeners)
{
    if (listeners.empty()) {
        return PortOwner::Unknown;
    }
    const auto nearest = std::ranges::min(listeners, {}, &Listener::address).address;
    bool this_user = false;
    for (const auto& listener : listeners) {
        if (listener.address != nearest) {
            continue;
        }
        if (listener.owner == PortOwner::OtherAccount) {
            return PortOwner::OtherAccount;
        }
        this_user = this_user || listener.owner == PortOwner::ThisUser;
    }
    return this_user ? PortOwner::ThisUser : PortOwner::Unknown;
}

std::vector<TableListener> listeners_in_socket_table(std::string_view text, TableFamily family, std::uint16_t port)
{
    std::vector<TableListener> listeners;
    bool heading = true;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        const auto row = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (std::exchange(heading, false)) {
            continue;
        }
        if (auto listener = listener_of_row(row, family, port)) {
            listeners.push_back(*listener);
        }
    }
    return listeners;
}

PortOwner process_owner(std::optional<bool> same_account, std::optional<std::uint32_t> session,
                        std::uint32_t own_session)
{
    if (same_account) {
        return *same_account ? PortOwner::ThisUser : PortOwner::OtherAccount;
    }
    // A process in another session belongs to another sign-in: this user's own processes are
    // always open to it, so a token that could not be read there is not this user's. In this
    // session nothing can be told.
    if (session && *session != own_session) {
        return PortOwner::OtherAccount;
    }
    return PortOwner::Unknown;
}

} // namespace brenvik_hub::os
