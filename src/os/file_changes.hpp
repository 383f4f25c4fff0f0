#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>

namespace brenvik_hub::os {

// Tells a thread that polls one file whether the file may have changed, so that the thread can
// sleep while nothing happens instead of waking for polls that find nothing. Where the system
// cannot say (the folder is missing, no notification is available), `watching` is false and every
// wait reports a possible change at once: the caller then simply polls on its own schedule.
class FileChanges {
public:
    FileChanges(); // watches nothing
    // Watches the folder of `file` for whatever may change it: writes, truncation, creation,
    // removal and renames, and the folder itself going away.
    explicit FileChanges(const std::filesystem::path& file);
    FileChanges(FileChanges&&) noexcept;
    FileChanges& operator=(FileChanges&&) noexcept;
    FileChanges(const FileChanges&) = delete;
    FileChanges& operator=(const FileChanges&) = delete;
    ~FileChanges();

    // False when changes are not seen (never set up, or the folder went away): wait returns at
    // once then, and a new FileChanges may do better.
    [[nodiscard]] bool watching() const noexcept;

    // Forgets the changes seen so far. Call it just before reading the file: a change made while
    // or after it is read then ends the next wait.
    void forget();

    // Blocks until the file may have changed since the last forget(), or until stop is requested.
    void wait(const std::stop_token& stop);

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};

} // namespace brenvik_hub::os
