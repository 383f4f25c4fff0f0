// Who holds the companion's port: the kernel's socket tables read from fixtures and for real, the
// rule that picks the listener a connection to 127.0.0.1 reaches, and the Windows decision from a
// process's account and session.

#include "core/fixtures/companion_support.hpp"
#include "os/port_owner.hpp"
#include "os/socket_tables_posix.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdio>

namespace brenvik_hub {
namespace {

using os::ListenAddress;
using os::PortOwner;
using os::TableFamily;

// One 32-bit word of an address as the kernel prints it: the number its bytes make in memory.
std::string word(std::array<unsigned char, 4> bytes)
{
    std::array<char, 9> text{};
    (void)std::snprintf(text.data(), text.size(), "%08X", std::bit_cast<std::uint32_t>(bytes));
    return text.data();
}

const std::string loopback = word({127, 0, 0, 1});
const std::string zero = word({0, 0, 0, 0});

std::string row(const std::string& local, const char* state, unsigned uid)
{
    return "   0: " + local + " " + zero + ":0000 " + state + " 00000000:00000000 00:00000000 00000000  " +
           std::to_string(uid) + "        0 4242 1 0000000000000000 100 0 0 10 0\n";
}

const std::string ipv4_heading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// 8765 is 223D; 8766 is 223E.
const std::string ipv4_table = ipv4_heading + row(loopback + ":223D", "0A", 1000) + // listener
                               row(zero + ":223D", "0A", 1001) +                    // wildcard listener
                               row(word({192, 168, 1, 2}) + ":223D", "0A", 1002) +  // another address
                               row(loopback + ":223D", "01", 1003) +                // a connection
                               row(loopback + ":223E", "0A", 1004) +                // another port
                               "   7: " + loopback + ":223D 00000000:0000 0A\n";    // cut short

const std::string ipv6_any = zero + zero + zero + zero;
const std::string ipv6_mapped = zero + zero + word({0, 0, 0xFF, 0xFF}) + loopback;
const std::string ipv6_one = zero + zero + zero + word({0, 0, 0, 1});
const std::string ipv6_table =
    "  sl  local_address                         remote_address                        st\n" +
    row(ipv6_any + ":223D", "0A", 2000) + row(ipv6_mapped + ":223D", "0A", 2001) + row(ipv6_one + ":223D", "0A", 2002) +
    row(ipv6_any + ":223D", "06", 2003);

std::vector<std::pair<ListenAddress, std::uint32_t>> found(std::string_view text, TableFamily family,
                                                           std::uint16_t port)
{
    std::vector<std::pair<ListenAddress, std::uint32_t>> rows;
    for (const auto& listener : os::listeners_in_socket_table(text, family, port)) {
        rows.emplace_back(listener.address, listener.uid);
    }
    return rows;
}

TEST(SocketTable, KeepsOnlyListenersOnThePortAtLoopbackOrAWildcard)
{
    using Rows = std::vector<std::pair<ListenAddress, std::uint32_t>>;
    EXPECT_EQ(found(ipv4_table, TableFamily::Ipv4, 8765),
              (Rows{{ListenAddress::Loopback, 1000}, {ListenAddress::AnyIpv4, 1001}}));
    EXPECT_EQ(found(ipv4_table, TableFamily::Ipv4, 8766), (Rows{{ListenAddress::Loopback, 1004}}));
    EXPECT_EQ(found(ipv6_table, TableFamily::Ipv6, 8765),
              (Rows{{ListenAddress::AnyIpv6, 2000}, {ListenAddress::MappedLoopback, 2001}}));
    // An IPv4 table read as IPv6 and the other way round names nothing, nor does its heading alone.
    EXPECT_TRUE(found(ipv4_table, TableFamily::Ipv6, 8765).empty());
    EXPECT_TRUE(found(ipv6_table, TableFamily::Ipv4, 8765).empty());
    EXPECT_TRUE(found(row(loopback + ":223D", "0A", 7), TableFamily::Ipv4, 8765).empty());
    EXPECT_TRUE(found("", TableFamily::Ipv4, 8765).empty());
}

TEST(SocketTable, OwnerComesFromTheTablesThatCanBeRead)
{
    const testing::TempDir temp;
    const auto ipv4 = temp.path() / "tcp";
    const auto ipv6 = temp.path() / "tcp6";
    const auto missing = temp.path() / "missing";
    testing::write_file(ipv4, ipv4_heading + row(zero + ":223D", "0A", 1000));
    testing::write_file(ipv6, "heading\n" + row(ipv6_any + ":223D", "0A", 1000));
    const std::array<os::SocketTable, 2> both{{{ipv4, TableFamily::Ipv4}, {ipv6, TableFamily::Ipv6}}};
    const std::array<os::SocketTable, 2> only_ipv6{{{missing, TableFamily::Ipv4}, {ipv6, TableFamily::Ipv6}}};
    const std::array<os::SocketTable, 2> none{{{missing, TableFamily::Ipv4}, {missing, TableFamily::Ipv6}}};

    EXPECT_EQ(os::socket_tables_owner(both, 1000, 8765), PortOwner::ThisUser);
    EXPECT_EQ(os::socket_tables_owner(both, 1001, 8765), PortOwner::OtherAccount);
    EXPECT_EQ(os::socket_tables_owner(only_ipv6, 1001, 8765), PortOwner::OtherAccount);
    EXPECT_EQ(os::socket_tables_owner(none, 1000, 8765), PortOwner::Unknown);
    EXPECT_EQ(os::socket_tables_owner(both, 1000, 8766), PortOwner::Unknown);
}

TEST(SocketTable, ThisProcessOwnsItsOwnListenerAndAFreePortHasNone)
{
    std::uint16_t port = 0;
    const auto listener = testing::listen_loopback(port);
    EXPECT_EQ(os::loopback_listener_owner(port), PortOwner::ThisUser);
    EXPECT_EQ(os::loopback_listener_owner(testing::free_port()), PortOwner::Unknown);
}

struct AnsweringCase {
    const char* name;
    std::vector<os::Listener> listeners;
    PortOwner expected;
};

void PrintTo(const AnsweringCase& item, std::ostream* out)
{
    *out << item.name;
}

class AnsweringOwner : public ::testing::TestWithParam<AnsweringCase> {};

TEST_P(AnsweringOwner, JudgesTheMostSpecificListener)
{
    EXPECT_EQ(os::answering_owner(GetParam().listeners), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsweringOwner,
    ::testing::Values(
        AnsweringCase{"NoListener", {}, PortOwner::Unknown},
        AnsweringCase{
            "LoopbackBeatsAnotherAccountsWildcard",
            {{ListenAddress::AnyIpv4, PortOwner::OtherAccount}, {ListenAddress::Loopback, PortOwner::ThisUser}},
            PortOwner::ThisUser},
        AnsweringCase{
            "AnotherAccountsWildcard", {{ListenAddress::AnyIpv4, PortOwner::OtherAccount}}, PortOwner::OtherAccount},
        AnsweringCase{"OwnDualStackWildcard", {{ListenAddress::AnyIpv6, PortOwner::ThisUser}}, PortOwner::ThisUser},
        AnsweringCase{
            "IPv4WildcardBeatsIPv6Wildcard",
            {{ListenAddress::AnyIpv6, PortOwner::ThisUser}, {ListenAddress::AnyIpv4, PortOwner::OtherAccount}},
            PortOwner::OtherAccount},
        AnsweringCase{
            "AnotherAccountBesideThisUserAtTheSameAddress",
            {{ListenAddress::Loopback, PortOwner::ThisUser}, {ListenAddress::Loopback, PortOwner::OtherAccount}},
            PortOwner::OtherAccount},
        AnsweringCase{"OwnerNotFound", {{ListenAddress::Loopback, PortOwner::Unknown}}, PortOwner::Unknown}),
    [](const auto& item) { return std::string(item.param.name); });

TEST(ProcessOwner, AccountDecidesAndOtherwiseOnlyAnotherSessionTells)
{
    EXPECT_EQ(os::process_owner(true, 2, 1), PortOwner::ThisUser);
    EXPECT_EQ(os::process_owner(false, 1, 1), PortOwner::OtherAccount);
    // A token that could not be read: this user's own processes could be read in every session.
    EXPECT_EQ(os::process_owner(std::nullopt, 2, 1), PortOwner::OtherAccount);
    EXPECT_EQ(os::process_owner(std::nullopt, 1, 1), PortOwner::Unknown);
    EXPECT_EQ(os::process_owner(std::nullopt, std::nullopt, 1), PortOwner::Unknown);
}

} // namespace
} // namespace brenvik_hub
