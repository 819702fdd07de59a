#pragma once

// The one record of host calls, for every back end: the journal ($AUTOCLI_JOURNAL, one JSON
// line a call) and, in a dry run, the listing of the calls a command made. In a dry run a
// back end that works on the machine asks Withheld() before each change, which records the
// change instead of letting it be made.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "hostctl/HostCtlException.h"

namespace HostCalls {

struct JournalEntry {
    std::string target;
    nlohmann::ordered_json args;
};

void WriteJournal(std::string_view call, const JournalEntry& entry, const std::string* error);

// While a dry run lasts, every journal line goes to `listing` (without its newline) instead of
// the journal file, and changes to the machine are withheld. An empty function ends it.
void SetDryRun(std::function<void(const std::string&)> listing);
bool InDryRun();

// In a dry run: records the change `call` on `target` with `args` and returns true, and the
// caller does not make it. Otherwise false: the caller makes the change.
bool Withheld(std::string_view call, const std::string& target, const nlohmann::ordered_json& args);

// A command declared read-only made a changing host call: a fault in the command's
// declaration, which no guarded region turns into an error message.
class ReadOnlyViolation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// While `command` is not empty, every changing host call throws ReadOnlyViolation naming it.
void DeclareReadOnly(std::string command);

// Throws ReadOnlyViolation while the running command is declared read-only, unless `call` is
// one of the reads the journal records.
void CheckChangeAllowed(std::string_view call);

// Runs one host call: `body` does the work; journaled calls (`journal` given) are recorded
// with their outcome as they are made.
template <typename F>
auto Run(std::string_view call, const JournalEntry* journal, F&& body) -> decltype(body())
{
    if (journal) // journaled calls are the changing ones, and a few reads
        CheckChangeAllowed(call);
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            if (journal)
                WriteJournal(call, *journal, nullptr);
        } else {
            auto result = body();
            if (journal)
                WriteJournal(call, *journal, nullptr);
            return result;
        }
    } catch (const HostCtl::Lib::HostCtlException& e) {
        if (journal)
            WriteJournal(call, *journal, &e.message);
        throw;
    }
}

} // namespace HostCalls
