#include "core/dispatcher.hpp"
#include "hub_fixture.hpp"

#include <gtest/gtest.h>

namespace brenvik_hub {
namespace {

// Every name the pages may call reaches a body. The hub here can start nothing: no data folder,
// no resources with a companion or an extension, no browser, no profile.
TEST(Dispatch, AllNineteenCommandsHaveABody)
{
    testing::TempDir root;
    HubConfig config = testing::HubFixture::test_config();
    config.browser_search = {root.path(), [](std::string_view) { return std::optional<std::string>(); }};
    testing::HubFixture fixture(std::move(config));
    fixture.shell.data.reset();
    Dispatcher dispatcher(fixture.hub);

    const Json arguments = {{"enabled", false}, {"id", "none"}};
    for (const auto name : command_names) {
        EXPECT_TRUE(dispatcher.dispatch(name, arguments).has_value()) << name << " was declined";
    }
}

} // namespace
} // namespace brenvik_hub
