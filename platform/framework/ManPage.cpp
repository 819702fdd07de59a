/*
 * Builds the roff source of the autocli manual page as one string. ManPage writes the sections in
 * a fixed order: header, name, synopsis and description, then options from the global option
 * table. Next come one subsection per command from the tree walk, then environment, files, the
 * Linux host, exit status and examples. Free text passes through RoffText, which escapes
 * backslashes, quotes, leading dots and non-ASCII characters, and turns dashes in option words
 * into unbreakable minus signs. The --host text and the AUTOCLI_HOST entry come from
 * GlobalOptions, so they show whatever host names were set before the page is made.
 */
#include "framework/ManPage.h"

#include <cstdio>
#include <vector>

#include "framework/Frontend.h"
#include "framework/GlobalOptions.h"
#include "framework/Help.h"
#include "framework/Render.h"
#include "framework/Text.h"
#include "framework/TreeWalk.h"
#include "framework/Words.h"
#include "quillets/CallSpec.h"
#include "quillets/MetaObj.h"

namespace Quillets::Cli {

using AutoCli::Command;
using CallSpec::ParameterConstraintType;

namespace {

// Writes a groff \[uXXXX] escape with at least four uppercase hex digits, e.g. U+00E9 gives
// \[u00E9]. The longest form is "\[u", eight digits and "]", 12 characters plus the terminator, so
// it fits the buffer.
void AppendCodePoint(std::string& out, char32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\[u%04lX]", static_cast<unsigned long>(value));
    out += buffer;
}

// Escaped in code mode, so every dash in the text becomes \-. \fR returns to the roman font.
std::string Bold(const std::string& text) { return "\\fB" + RoffText(text, true) + "\\fR"; }
std::string Italic(const std::string& text) { return "\\fI" + RoffText(text, true) + "\\fR"; }

std::string Section(const std::string& title) { return ".SH " + title + "\n"; }

// A tagged paragraph: the tag on its own line, then the body.
std::string Tagged(const std::string& tag, const std::string& body)
{
    // Only the body is escaped here: the tag arrives already formatted by Bold or Italic, and
    // escaping it again would double its backslashes.
    return ".TP\n" + tag + "\n" + RoffText(body) + "\n";
}

std::string OptionsSection()
{
    std::string out =
        Section("OPTIONS") + RoffText("Global options may stand before or after the command path.") + "\n";
    for (const auto& option : GlobalOptionTable()) {
        // Gives e.g. "\fB\-h\fR, \fB\-\-help\fR", and for an option with a value, "\-\-state"
        // followed by an italic FILE.
        std::string tag = option.shortName.empty() ? "" : Bold(option.shortName) + ", ";
        tag += Bold(option.longName);
        if (!option.value.empty()) {
            tag += " " + Italic(option.value);
        }
        out += Tagged(tag, option.description);
    }
    return out;
}

std::string ResultSentence(Command& command)
{
    const auto outputs = command.GetOutputSpec();
    const auto root = outputs->GetRootObject();
    // A boolean root gets a fixed sentence. Otherwise RowShape supplies the structure whose field
    // titles are listed, and with no shape the empty result makes CommandSection leave the
    // paragraph out.
    if (root && root->GetType() == MetaObj::MetaType::Bool) {
        return "Result: a boolean (true on success).";
    }
    const auto shape = RowShape(nullptr, root);
    if (!shape) {
        return {};
    }
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < shape->GetFieldCount(); ++i) {
        titles.push_back(shape->GetFieldTitle(i));
    }
    // A list root reads "a list of NAME", any other shape "one NAME".
    return std::string("Result: ") + (root->GetType() == MetaObj::MetaType::List ? "a list of " : "one ") +
           shape->GetName() + ", with the fields " + Text::Join(titles, ", ") + ".";
}

std::string CommandSection(const CommandPath& path, Command& command)
{
    const auto input = command.GetInputSpec();
    // The path is the subsection title inside quotes. RoffText turns any quote in it into \(dq, so
    // the title cannot be cut short.
    std::string out = ".SS \"" + RoffText(JoinPath(path), true) + "\"\n";
    if (!command.GetDescription().empty()) {
        out += RoffText(command.GetDescription()) + "\n";
    }
    for (const auto& parameter : input->GetParameters()) {
        if (!parameter) {
            continue;
        }
        std::string tag = parameter->GetShortName().empty() ? "" : Bold("-" + parameter->GetShortName()) + ", ";
        tag += Bold("--" + parameter->GetName());
        // The value name depends on the parameter's type; a type with no man value name leaves the
        // tag with the option name alone.
        if (const std::string value = WordsFor(parameter->GetType()).manValue; !value.empty()) {
            tag += " " + Italic(value);
        }
        out += Tagged(tag, ParameterDetails(*parameter));
        const auto& constraint = parameter->GetConstraint();
        // Enumerated values go in an indented block between .RS and .RE, with .br between them so
        // each value starts its own line.
        if (constraint && constraint->GetType() == ParameterConstraintType::StringEnum &&
            !constraint->GetStringEnum().empty()) {
            // One line per value, under the parameter's description.
            out += ".RS\n.PP\n";
            bool first = true;
            for (const auto& [value, description] : constraint->GetStringEnum()) {
                out += (first ? "" : ".br\n") + Bold(value) +
                       (description.empty() ? std::string() : ": " + RoffText(description)) + "\n";
                first = false;
            }
            out += ".RE\n";
        }
    }
    if (!command.GetExamples().empty()) {
        out += ".PP\nExamples:\n";
        for (const auto& [arguments, description] : command.GetExamples()) {
            // Each example is shown as a full command, "autocli" and the path, with the arguments
            // added after a blank only when there are any.
            out += ".RS\n.PP\n" + Bold("autocli " + JoinPath(path) + (arguments.empty() ? "" : " " + arguments)) + "\n";
            if (!description.empty()) {
                out += ".br\n" + RoffText(description) + "\n";
            }
            out += ".RE\n";
        }
    }
    if (const auto result = ResultSentence(command); !result.empty()) {
        out += ".PP\n" + RoffText(result) + "\n";
    }
    return out;
}

// These fixed texts go through RoffText when written, so the option names in them get unbreakable
// minus signs.
const char* const kDescription =
    "autocli reaches the storage commands of the host. Commands sit in namespaces (storage, then "
    "filesystem, nfs and the others); autocli --list-commands prints every command path, and --help after "
    "any part of a path explains it.";

const char* const kParameterSyntax =
    "A parameter is given as --name value, --name=value or -x value (its one-letter short name; short "
    "names are case-sensitive). A flag takes no value. A boolean takes true or false (also yes/no, 1/0, "
    "on/off, in any case). An integer is a signed 64-bit decimal number. A list parameter may be repeated, "
    "and each value is also split at commas. Any other parameter given twice is a usage error. A value that "
    "starts with - is taken as a value where an option needs one.";

// What each formatter prints, from the formatters' own entries.
std::string OutputText()
{
    std::string out = "Results go to standard output, messages to standard error.";
    const char* separator = " The ";
    const char* kind = " formatter ";
    // The first formatter gets " The " and " formatter ", later ones "; " and " ". With two
    // formatters this reads "... The json formatter prints X; simple prints Y."
    for (const auto& formatter : Formatters()) {
        out += separator + std::string(formatter.name) + kind + formatter.prints;
        separator = "; ";
        kind = " ";
    }
    return out + ". Output is the same on a terminal and on a pipe.";
}

const char* const kLinuxHost =
    "With --host linux the commands answer from this machine. filesystem list shows the mounted block file "
    "systems and NFS mounts; UUID is the file system's UUID as libblkid reads it, else f_fsid in the order "
    "stat -f -c %i prints it. nfs add and nfs41 add record the volume in the registry DIR/linux-host.json "
    "(DIR is AUTOCLI_LINUX_DIR, else /var/lib/autocli) and mount it on DIR/volumes/NAME; a kernel that "
    "does not know the type gets \"This kernel has no NFS client ...\" with what to do, and the volume is "
    "not kept. Mount, unmount, automount and remove act only on registered volumes, and an unmount only on "
    "the very mount the registry names. The nfs and nfs41 firewall rule sets are an allow list in nftables "
    "table inet autocli: while they hold an entry, outbound TCP and UDP to ports 111 and 2049 of an address "
    "no entry covers is rejected; removing the last entry deletes the table. Entries are listed as added, in "
    "the order added.";

struct Entry {
    const char* tag;
    const char* text;
};

// A null text means the entry is written at render time by HostEnvironmentText, from the host
// names set then.
const Entry kEnvironment[] = {
    {"AUTOCLI_STATE", "The host state file when --state is not given. A file named here must exist."},
    {"AUTOCLI_HOST", nullptr}, // from the host names: HostEnvironmentText()
    {"AUTOCLI_LINUX_DIR", "The Linux host's registry folder (an absolute path); default /var/lib/autocli."},
    {"AUTOCLI_JOURNAL", "A file to which every host call a command makes is appended, one JSON line each."},
    {"AUTOCLI_PLUGIN_PATH", "One absolute folder to load the command plug-ins from, instead of the one beside "
                            "the program."},
    {"AUTOCLI_LOCK_TIMEOUT",
     "Seconds a changing command waits for the lock on the state file or the Linux registry; default 10, "
     "fractions allowed. Readers never wait."},
    {"XDG_STATE_HOME", "The folder of the default state file; default $HOME/.local/state."},
};

// These codes match the ExitCode values that Dispatch returns.
const Entry kExitStatus[] = {
    {"0", "The command ran and reported no error."},
    {"1", "The command ran and reported at least one error."},
    {"2", "Usage error: nothing was run."},
    {"3", "The command was stopped by a failure it could not handle; the message is on standard error."},
};

const Entry kExamples[] = {
    {"autocli --list-commands", "Every command path."},
    {"autocli storage filesystem list", "The file systems of the host, on the default state."},
    {"autocli --formatter json storage nfs list", "The NFS volumes as JSON."},
    {"autocli --format-param 'fields=Volume Name,Mount Point' storage filesystem list",
     "Only two columns, in that order."},
    {"autocli --state ./host.json --init-state", "Create a state file from the demo host."},
    {"autocli --state ./host.json --dry-run storage filesystem rescan",
     "Show the host calls a command would make, and save nothing."},
    {"source <(autocli --completion bash)", "Complete commands, parameters and volume names in bash."},
};

std::string HostEnvironmentText()
{
    const auto& hosts = HostNames();
    return "Which host answers (" + HostNamesText() + ") when --host is not given; default " +
           (hosts.empty() ? std::string() : hosts.front()) + ".";
}

// With codeTags set, tags such as environment names are bold code; exit codes are plain text.
std::string EntryList(const char* title, const Entry* begin, const Entry* end, bool codeTags)
{
    std::string out = Section(title);
    for (const Entry* entry = begin; entry != end; ++entry) {
        out += Tagged(codeTags ? Bold(entry->tag) : RoffText(entry->tag),
                      entry->text ? std::string(entry->text) : HostEnvironmentText());
    }
    return out;
}

} // namespace

// Walks the text byte by byte. In code mode every dash becomes \-. Otherwise only a dash that
// starts a word (after a blank, "(" or a newline) does, together with the rest of that word. For
// "use --state, not a-b", "--state," becomes "\-\-state," while "a-b" keeps its plain dash.
std::string RoffText(const std::string& text, bool code)
{
    std::string out;
    std::size_t pos = 0;
    // Inside a word that starts with a dash: an option name, which a reader copies.
    bool option = false;
    char previous = ' ';
    while (pos < text.size()) {
        const char c = text[pos];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // NextCodePoint decodes one UTF-8 sequence and moves pos past it; a bad sequence
            // prints U+FFFD. Setting previous to 'x' keeps a dash that follows from counting as a
            // word start.
            AppendCodePoint(out, Text::NextCodePoint(text, pos).value_or(U'\ufffd'));
            previous = 'x';
            continue;
        }
        ++pos;
        // Once a word has started with a dash, later dashes in it stay option dashes until a blank
        // or newline ends the word.
        if (c == '-' && (previous == ' ' || previous == '(' || previous == '\n')) {
            option = true;
        } else if (c == ' ' || c == '\n') {
            option = false;
        }
        if (c == '\\') {
            // \e is roff's printable backslash; a bare one would begin an escape.
            out += "\\e";
        } else if (c == '-' && (code || option)) {
            // A plain ASCII minus that never breaks the line.
            out += "\\-";
        } else if (c == '"') {
            out += "\\(dq";
        } else if (c == '\n') {
            out += '\n';
        } else if (byte < 0x20 || byte == 0x7f) {
            // Other control characters, such as a tab or carriage return, become a blank so they
            // cannot disturb the roff source.
            out += ' ';
        } else {
            // A line that starts with a control character would be read as a request.
            if ((c == '.' || c == '\'') && (out.empty() || out.back() == '\n')) {
                // The zero-width \& stops roff from taking a leading "." or "'" as a request, both
                // at the very start and after each newline.
                out += "\\&";
            }
            out += c;
        }
        previous = c;
    }
    return out;
}

std::string ManPage(const std::shared_ptr<AutoCli::NamespaceNode>& root)
{
    // The version text may end in a newline, which would split the .TH line, so it is dropped.
    std::string version = VersionText();
    if (!version.empty() && version.back() == '\n') {
        version.pop_back();
    }
    std::string out = ".\\\" The manual page of autocli, made from its command tree by 'autocli --man-page'.\n";
    // The date field of .TH is left empty; the version stands in the footer field.
    out += ".TH AUTOCLI 1 \"\" \"" + RoffText(version, true) + "\" \"User Commands\"\n";
    // Option names and paths are copied from the page: no hyphenation, no stretched blanks.
    out += ".nh\n.ad l\n";
    // Literal roff is written as is, with its dash already escaped, because it does not pass
    // through RoffText.
    out += Section("NAME") + "autocli \\- run the storage commands of the host\n";
    out += Section("SYNOPSIS") + ".B autocli\n[\\fIGLOBAL OPTIONS\\fR] \\fINAMESPACE\\fR... \\fICOMMAND\\fR "
                                 "[\\fIPARAMETERS\\fR]\n.br\n.B autocli\n[\\fIGLOBAL OPTIONS\\fR] "
                                 "[\\fINAMESPACE\\fR...] [\\fICOMMAND\\fR] \\fB\\-\\-help\\fR\n";
    out += Section("DESCRIPTION") + RoffText(kDescription) + "\n.PP\n" + RoffText(kParameterSyntax) + "\n.PP\n" +
           RoffText(OutputText()) + "\n";
    out += OptionsSection();
    out += Section("COMMANDS");
    // Commands appear in the order ForEachCommand visits the tree, one .SS subsection each.
    ForEachCommand(root, [&](const CommandPath& path, const std::shared_ptr<Command>& command) {
        out += CommandSection(path, *command);
    });
    out += EntryList("ENVIRONMENT", std::begin(kEnvironment), std::end(kEnvironment), true);
    out += Section("FILES") +
           Tagged(Bold("${XDG_STATE_HOME:-$HOME/.local/state}/autocli/host.json"),
                  "The default host state file, a JSON object. While it does not exist, "
                  "commands run on the demo host built into autocli, and the first change "
                  "writes it. A file named with --state or AUTOCLI_STATE must exist; "
                  "--init-state creates one from the demo host. --dump-state prints the "
                  "state in effect.") +
           Tagged(Bold("FILE.lock"), "Beside the state file: held while a command runs, so that commands on one "
                                     "state run one after the other.");
    out += Section("LINUX HOST") + RoffText(kLinuxHost) + "\n";
    out += EntryList("EXIT STATUS", std::begin(kExitStatus), std::end(kExitStatus), false);
    out += Section("EXAMPLES");
    for (const auto& example : kExamples) {
        // Each example is its description paragraph followed by the command, indented and bold.
        // The command is escaped as code so all its dashes are minus signs.
        out += ".PP\n" + RoffText(example.text) + "\n.RS\n.B " + RoffText(example.tag, true) + "\n.RE\n";
    }
    return out;
}

} // namespace Quillets::Cli
