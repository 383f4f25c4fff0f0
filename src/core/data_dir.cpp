#include "core/data_dir.hpp"

#include "core/shell.hpp"
#include "core/texts/texts.hpp"
#include "os/os_error.hpp"

#include <string>
#include <system_error>

namespace brenvik_hub {

namespace {

// The filesystem library reports errno values on every platform we build for, Windows codes only
// through the system category: take the text that belongs to the code's own category.
std::string error_text(const std::error_code& error)
{
    if (error.category() == std::system_category()) {
        return os::OsError{error.value()}.text();
    }
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

} // namespace

Result<std::filesystem::path> hub_data_dir(Shell& shell)
{
    auto folder = shell.app_data_dir();
    if (!folder) {
        return fail(texts::english("core.data_folder_resolve", {{"reason", folder.error().message}}));
    }
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    // create_directories reports an existing non-folder as success on some libraries.
    if (!error && !std::filesystem::is_directory(*folder, error) && !error) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        return fail(texts::english("core.data_folder_create", {{"reason", error_text(error)}}));
    }
    return *folder;
}

} // namespace brenvik_hub
