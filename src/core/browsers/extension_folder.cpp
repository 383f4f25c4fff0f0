#include "core/browsers/extension_folder.hpp"

#include "core/browsers/display_path.hpp"
#include "core/hub.hpp"
#include "core/texts/texts.hpp"

#include <optional>
#include <system_error>

namespace brenvik_hub {

namespace {

bool holds_manifest(const std::filesystem::path& folder)
{
    std::error_code error;
    return std::filesystem::is_regular_file(folder / "manifest.json", error) && !error;
}

// The parent folder; none for an empty path or a root, which have none ("/" is its own parent
// in std::filesystem).
std::optional<std::filesystem::path> parent_of(std::filesystem::path path)
{
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path(); // "a/b/" names the folder b
    }
    if (path.empty() || !path.has_relative_path()) {
        return std::nullopt;
    }
    return path.parent_path();
}

} // namespace

Result<std::filesystem::path> resolve_extension_folder(Hub& hub)
{
    const auto resources = hub.shell().resource_dir();
    if (!resources) {
        return fail(texts::english("core.app_resources", {{"reason", resources.error().message}}));
    }
    auto installed = *resources / "extension";
    if (holds_manifest(installed)) {
        return installed;
    }

    // The build puts its development extension in the source folder's `extension`, beside the
    // development companion, so a hub run from the build tree without its links finds both.
    const auto& source = hub.config().build_source_dir;
    if (auto development = source / "extension"; !source.empty() && holds_manifest(development)) {
        return development;
    }
    // A source tree whose root holds the manifest itself.
    const auto parent = parent_of(source);
    const auto grandparent = parent ? parent_of(*parent) : std::nullopt;
    if (!grandparent) {
        return fail(texts::english("core.development_extension"));
    }
    if (holds_manifest(*grandparent)) {
        return *grandparent;
    }
    return fail(texts::english("core.extension_missing"));
}

Result<std::string> extension_path(Hub& hub)
{
    auto folder = resolve_extension_folder(hub);
    if (!folder) {
        return std::unexpected(std::move(folder.error()));
    }
    return display_path(*folder);
}

} // namespace brenvik_hub
