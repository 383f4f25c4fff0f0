#include "os/port_owner.hpp"

#include "os/win32/handle.hpp"
#include "os/win32/tcp_listeners.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, which it needs declared.
#include <iphlpapi.h>

#include <cstring>
#include <memory>

namespace brenvik_hub::os {

namespace {

// GetExtendedTcpTable's listener rows for one family, grown until the table fits (a socket may
// open between the size query and the read).
std::unique_ptr<std::byte[]> listener_table(ULONG family)
{
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto buffer = size == 0 ? nullptr : std::make_unique<std::byte[]>(size);
        const DWORD result = ::GetExtendedTcpTable(buffer.get(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == NO_ERROR && buffer) {
            return buffer;
        }
        if (result != ERROR_INSUFFICIENT_BUFFER) {
            return nullptr;
        }
    }
    return nullptr;
}

std::unique_ptr<std::byte[]> token_user(HANDLE token)
{
    DWORD size = 0;
    (void)::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return nullptr;
    }
    auto buffer = std::make_unique<std::byte[]>(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
        return nullptr;
    }
    return buffer;
}

// Whether the process runs under this user's account; nothing when its token cannot be read
// (another account's processes refuse to be opened).
std::optional<bool> same_account(DWORD pid)
{
    static const auto own = [] {
        win32::UniqueHandle token;
        HANDLE raw = nullptr;
        if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
            token.reset(raw);
        }
        return token.valid() ? token_user(token.get()) : nullptr;
    }();
    if (!own) {
        return std::nullopt;
    }
    const win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) {
        return std::nullopt;
    }
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &raw)) {
        return std::nullopt;
    }
    const win32::UniqueHandle token(raw);
    const auto user = token_user(token.get());
    if (!user) {
        return std::nullopt;
    }
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the buffers hold TOKEN_USER records
    const auto* theirs = reinterpret_cast<const TOKEN_USER*>(user.get());
    const auto* ours = reinterpret_cast<const TOKEN_USER*>(own.get());
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
    return ::EqualSid(theirs->User.Sid, ours->User.Sid) != FALSE;
}

std::uint16_t port_of(DWORD network_order)
{
    return ::ntohs(static_cast<u_short>(network_order & 0xFFFFU));
}

} // namespace

namespace win32 {

PortOwner owner_of_process(DWORD pid)
{
    // Process 0 stands for no process (the idle process), never for a listener's owner.
    if (pid == 0) {
        return PortOwner::Unknown;
    }
    DWORD own_session = 0;
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &own_session)) {
        return process_owner(same_account(pid), std::nullopt, 0);
    }
    DWORD session = 0;
    const bool known = ::ProcessIdToSessionId(pid, &session) != FALSE;
    return process_owner(same_account(pid), known ? std::optional<std::uint32_t>(session) : std::nullopt, own_session);
}

std::vector<ListenerRow> loopback_listeners(std::uint16_t port)
{
    std::vector<ListenerRow> listeners;
    if (const auto table = listener_table(AF_INET)) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the buffer holds the table
        const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.get());
        for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
            const auto& row = rows->table[i]; // NOLINT(cppcoreguidelines-pro-bounds-constant-array-index)
            if (port_of(row.dwLocalPort) != port) {
                continue;
            }
            const auto address = ::ntohl(row.dwLocalAddr);
            if (address == INADDR_LOOPBACK || address == INADDR_ANY) {
                listeners.push_back(
                    {address == INADDR_ANY ? ListenAddress::AnyIpv4 : ListenAddress::Loopback, row.dwOwningPid});
            }
        }
    }
    if (const auto table = listener_table(AF_INET6)) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the buffer holds the table
        const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.get());
        constexpr unsigned char any[16] = {};
        constexpr unsigned char mapped_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
        for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
            const auto& row = rows->table[i]; // NOLINT(cppcoreguidelines-pro-bounds-constant-array-index)
            if (port_of(row.dwLocalPort) != port) {
                continue;
            }
            if (std::memcmp(row.ucLocalAddr, any, sizeof any) == 0) {
                listeners.push_back({ListenAddress::AnyIpv6, row.dwOwningPid});
            } else if (std::memcmp(row.ucLocalAddr, mapped_loopback, sizeof mapped_loopback) == 0) {
                listeners.push_back({ListenAddress::MappedLoopback, row.dwOwningPid});
            }
        }
    }
    return listeners;
}

} // namespace win32

PortOwner loopback_listener_owner(std::uint16_t port)
{
    std::vector<Listener> listeners;
    for (const auto& row : win32::loopback_listeners(port)) {
        listeners.push_back({row.address, win32::owner_of_process(row.pid)});
    }
    return answering_owner(listeners);
}

} // namespace brenvik_hub::os
