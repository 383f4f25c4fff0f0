#include "os/file_changes.hpp"

namespace brenvik_hub::os {

// Folder change notifications see a file grow only once its cached writes reach the disk, and the
// companion keeps its log open for appending: they would report the very writes that matter late
// or not at all. Windows therefore watches nothing and the caller polls.
struct FileChanges::Watch {};

FileChanges::FileChanges(const std::filesystem::path& /*file*/)
{
}
FileChanges::FileChanges() = default;
FileChanges::FileChanges(FileChanges&&) noexcept = default;
FileChanges& FileChanges::operator=(FileChanges&&) noexcept = default;
FileChanges::~FileChanges() = default;

bool FileChanges::watching() const noexcept
{
    return false;
}

void FileChanges::forget()
{
}

void FileChanges::wait(const std::stop_token& /*stop*/)
{
}

} // namespace brenvik_hub::os
