#include "CallRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace HostCalls {

namespace {

std::function<void(const std::string&)> gListing;
bool gJournalWarned = false;
std::string gReadOnlyCommand;

} // namespace

void WriteJournal(std::string_view call, const JournalEntry& entry, const std::string* error)
{
    const char* path = std::getenv("AUTOCLI_JOURNAL");
    if (!gListing && (!path || !*path))
        return;
    nlohmann::ordered_json line = {{"call", call}, {"target", entry.target}, {"args", entry.args}};
    if (error)
        line["error"] = *error;
    std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (gListing) {
        gListing(text);
        return;
    }
    text += "\n";
    // Never through a link, and never waiting on a pipe nobody reads.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    // One write: an appended line is never interleaved with another process's.
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int why = errno;
    if (fd >= 0)
        ::close(fd);
    // The journal is a record for tests and diagnosis; it never fails a host call, but a
    // journal that cannot be written is said once.
    if (!written && !gJournalWarned) {
        gJournalWarned = true;
        const std::string warning = std::string("Cannot write the call journal '") + path +
                                    "': " + (why == ELOOP ? std::string("it is a symbolic link") : std::strerror(why)) +
                                    "\n";
        (void)!::write(STDERR_FILENO, warning.data(), warning.size());
    }
}

void DeclareReadOnly(std::string command) { gReadOnlyCommand = std::move(command); }

void CheckChangeAllowed(std::string_view call)
{
    // The journal records these reads too, for their arguments.
    static constexpr std::string_view kJournaledReads[] = {"HlFileSystem.GetUsers",
                                                           "UnresolvedHlfsVolumeImpl.CanResolve"};
    if (std::find(std::begin(kJournaledReads), std::end(kJournaledReads), call) != std::end(kJournaledReads))
        return;
    if (!gReadOnlyCommand.empty())
        throw ReadOnlyViolation("Command '" + gReadOnlyCommand +
                                "' is declared read-only but made the changing host call '" + std::string(call) + "'");
}

void SetDryRun(std::function<void(const std::string&)> listing) { gListing = std::move(listing); }

bool InDryRun() { return static_cast<bool>(gListing); }

bool Withheld(std::string_view call, const std::string& target, const nlohmann::ordered_json& args)
{
    if (!gListing)
        return false;
    WriteJournal(call, JournalEntry{target, args}, nullptr);
    return true;
}

} // namespace HostCalls
