/*
 * Turns a parsed command line into a CliOutcome holding standard output text, standard error text
 * and an exit code, instead of writing to the streams itself, unless hooks.writeOut streams a
 * command's result. Dispatch parses the arguments and hands the Invocation to RunInvocation, which
 * switches on its action: running a command and rendering its result, or producing help, a man
 * page, a completion script, the command list, a value list, the version or a state dump.
 * DispatchHooks supplies the front end's own behaviour, such as describing exceptions, dumping
 * state and listing values. Exceptions end as one escaped error line with kExitException,
 * kExitErrors or kExitUsage.
 */
#include "framework/Frontend.h"

#include "framework/Help.h"
#include "framework/ManPage.h"
#include "framework/Render.h"
#include "framework/Suggest.h"
#include "framework/Text.h"
#include "quillets/QuilletException.h"

#include <algorithm>

#ifndef STORAGECLI_VERSION
// Used only when the build does not define a version.
#define STORAGECLI_VERSION "0.1.0"
#endif

namespace Quillets::Cli {

std::string VersionText() { return std::string("autocli ") + STORAGECLI_VERSION + "\n"; }

std::string DescribeException(const std::exception_ptr& error, const DispatchHooks& hooks)
{
    // The hook is asked first; an empty answer falls back to the exception's what(), and to a
    // fixed text for anything that is not a std::exception.
    if (hooks.describeException) {
        if (auto message = hooks.describeException(error)) {
            return *message;
        }
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown exception stopped the command.";
    }
}

namespace {

// One message as one line of standard error: a value the message echoes (a name the user
// typed, a path) can neither break the line nor reach the terminal as a control sequence.
// Escaping is idempotent, so a message the parser already escaped comes out the same.
std::string MessageLine(const std::string& message) { return Text::EscapeControl(message) + "\n"; }

std::string WithNewline(std::string text)
{
    // A trailing newline is added only to non-empty text that lacks one; empty text stays empty.
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    return text;
}

CliOutcome RunCommand(const Invocation& inv, const DispatchHooks& hooks)
{
    CliOutcome outcome;
    auto out = CallSpec::Output::New();
    try {
        // The command fills out; an exception here ends the run before anything is rendered.
        inv.command->Execute(inv.input, out);
    } catch (...) {
        // Messages the command added before it failed are kept; the result is not shown.
        for (const auto& message : out->GetErrorMessages()) {
            outcome.err += MessageLine(message);
        }
        outcome.err += MessageLine(DescribeException(std::current_exception(), hooks));
        outcome.exitCode = kExitException;
        return outcome;
    }
    const OutputHints hints{inv.command->GetDefaultOutputFormatter(), inv.command->GetDefaultOutputParameters()};
    // Without an output spec there is no declared root to render against.
    const auto declared = inv.outputSpec ? inv.outputSpec->GetRootObject() : nullptr;
    if (hooks.writeOut) {
        // With a writer hook the result goes straight to it and outcome.out stays empty.
        RenderResultTo(hooks.writeOut, out->GetRootObject(), declared, hints, inv.globals.output);
    } else {
        outcome.out = RenderResult(out->GetRootObject(), declared, hints, inv.globals.output);
    }
    for (const auto& message : out->GetErrorMessages()) {
        outcome.err += MessageLine(message);
    }
    // Any error message makes the exit code kExitErrors, even when a result was rendered.
    outcome.exitCode = out->GetErrorMessages().empty() ? kExitOk : kExitErrors;
    return outcome;
}

std::string CommandList(const std::shared_ptr<AutoCli::NamespaceNode>& root)
{
    std::string out;
    ForEachCommand(root, [&](const CommandPath& path, const std::shared_ptr<AutoCli::Command>&) {
        // Paths are escaped so a name cannot carry control characters to the terminal.
        out += Text::EscapeControl(JoinPath(path)) + "\n";
    });
    return out;
}

// One value per line, in order, each once; a value that could not stand on one line of its
// own is left out rather than split.
CliOutcome ValueList(const std::string& kind, const DispatchHooks& hooks)
{
    CliOutcome outcome;
    const std::vector<std::string>& kinds = hooks.valueSources;
    std::optional<std::vector<std::string>> values;
    // A value list is produced only for a kind listed in valueSources when the front end supplies
    // listValues; otherwise, or if the hook returns no list, the result is a usage error naming
    // the known kinds and a suggestion.
    if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end() && hooks.listValues) {
        try {
            values = hooks.listValues(kind);
        } catch (...) {
            outcome.err = MessageLine(DescribeException(std::current_exception(), hooks));
            outcome.exitCode = kExitErrors;
            return outcome;
        }
    }
    if (!values) {
        outcome.err = "Unknown value list '" + Text::EscapeControl(kind) + "': use " + Text::Join(kinds, ", ") + "." +
                      DidYouMean(kind, kinds) + "\n";
        outcome.exitCode = kExitUsage;
        return outcome;
    }
    // Sorting makes equal values adjacent so that unique removes every duplicate.
    std::sort(values->begin(), values->end());
    values->erase(std::unique(values->begin(), values->end()), values->end());
    for (const auto& value : *values) {
        // A value is kept only when escaping would leave it unchanged, that is, when it holds no
        // control characters; empty values are dropped as well.
        if (!value.empty() && value == Text::EscapeControl(value)) {
            outcome.out += value + "\n";
        }
    }
    return outcome;
}

} // namespace

// Each action fills outcome and returns; the outer catch turns any exception from an action into
// one error line.
CliOutcome RunInvocation(const Invocation& inv, const DispatchHooks& hooks)
{
    CliOutcome outcome;
    try {
        switch (inv.action) {
        case Invocation::Action::UsageError:
            outcome.err = MessageLine(inv.error);
            outcome.exitCode = kExitUsage;
            return outcome;
        case Invocation::Action::Version:
            outcome.out = VersionText();
            return outcome;
        case Invocation::Action::DumpState:
            // A front end without a dump hook reports an error instead.
            if (!hooks.dumpState) {
                outcome.err = "This front end cannot show the host state.\n";
                outcome.exitCode = kExitErrors;
                return outcome;
            }
            try {
                outcome.out = WithNewline(hooks.dumpState());
            } catch (...) {
                // A bad state file is reported, not a crash: the dump ran and failed.
                outcome.err = MessageLine(DescribeException(std::current_exception(), hooks));
                outcome.exitCode = kExitErrors;
            }
            return outcome;
        case Invocation::Action::ListCommands:
            outcome.out = CommandList(inv.node);
            return outcome;
        case Invocation::Action::Completion:
            // With no shell given the empty name is passed, so the script, and hence the output,
            // is empty.
            outcome.out = CompletionScript(inv.globals.completionShell.value_or(""), inv.node, hooks.valueSources);
            return outcome;
        case Invocation::Action::ListValues:
            return ValueList(inv.globals.valueList.value_or(""), hooks);
        case Invocation::Action::ManPage:
            outcome.out = ManPage(inv.node);
            return outcome;
        case Invocation::Action::Help:
            outcome.out = HelpText(inv.path, inv.node);
            return outcome;
        case Invocation::Action::Run:
            return RunCommand(inv, hooks);
        }
    } catch (...) {
        // The outcome is reset so that nothing partly produced before the exception is shown.
        outcome = CliOutcome{};
        outcome.err = MessageLine(DescribeException(std::current_exception(), hooks));
        outcome.exitCode = kExitException;
    }
    return outcome;
}

CliOutcome Dispatch(const std::shared_ptr<AutoCli::NamespaceNode>& root, const std::vector<std::string>& args,
                    const DispatchHooks& hooks)
{
    Invocation inv;
    try {
        // Parsing needs the tree's command input descriptions, so its exceptions are reported like
        // a command's, with kExitException.
        inv = ParseCommandLine(root, args);
    } catch (...) {
        // Describing a command's input is the command's code, and may fail.
        CliOutcome outcome;
        outcome.err = MessageLine(DescribeException(std::current_exception(), hooks));
        outcome.exitCode = kExitException;
        return outcome;
    }
    return RunInvocation(inv, hooks);
}

} // namespace Quillets::Cli
