/*
 * Generates bash and zsh completion scripts as text from the command tree. TreeFunctions turns the
 * tree into four shell functions of case tables, shared by both shells: the children of a
 * namespace path, the parameters of a command path, how an option's value completes, and which
 * global options apply. WalkWords emits the loop that replays the words before the cursor through
 * those tables, building the command path, noting whether it names a command and finding an option
 * that is still waiting for its value. Each shell's script adds its own unquoting, candidate
 * adding and host value look-up around that loop. The shell functions pass results through the
 * globals __autocli_w and __autocli_kind.
 */
#include "framework/Completion.h"

#include <algorithm>
#include <vector>

#include "framework/GlobalOptions.h"
#include "framework/Text.h"
#include "framework/TreeWalk.h"
#include "quillets/CallSpec.h"

namespace Quillets::Cli {

using AutoCli::Command;
using AutoCli::NamespaceNode;
using CallSpec::ParameterConstraintType;
using CallSpec::ParameterType;

namespace {

// One word as a shell reads it back unchanged, in bash and in zsh alike.
std::string ShellWord(const std::string& text)
{
    // Single quotes keep every character literal, and each embedded quote becomes '\'' (close,
    // escaped quote, reopen): it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string WordArray(const std::vector<std::string>& words)
{
    // An empty vector yields "()", an empty shell array.
    std::string out = "(";
    for (std::size_t i = 0; i < words.size(); ++i) {
        out += (i == 0 ? "" : " ") + ShellWord(words[i]);
    }
    return out + ")";
}

// How an option's value completes, as the script's __autocli_value reports it.
struct ValueRule {
    std::string kind;               // none, any, file, choice or host
    std::vector<std::string> words; // the choices, or the host value kind
};

// Builds one case arm matching any of the patterns. Patterns {"a b|--x", "a b|-x"} with the rule
// choice {on, off} give: 'a b|--x'|'a b|-x') __autocli_kind=choice; __autocli_w=('on' 'off');
// return;; — the | inside each quoted pattern is literal, the one between them is the alternation.
std::string ValueBranch(const std::vector<std::string>& patterns, const ValueRule& rule)
{
    std::string out = "        ";
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        out += (i == 0 ? "" : "|") + ShellWord(patterns[i]);
    }
    out += ") __autocli_kind=" + rule.kind;
    if (!rule.words.empty()) {
        out += "; __autocli_w=" + WordArray(rule.words);
    }
    return out + "; return;;\n";
}

// The parts both shells share: what the tree offers at each path, as plain case tables.
std::string TreeFunctions(const std::shared_ptr<NamespaceNode>& root, const ValueSources& sources)
{
    std::string children = "__autocli_children() {\n    case \"$1\" in\n";
    std::string options = "__autocli_options() {\n    case \"$1\" in\n";
    // The value table matches "$1|$2", the command path and the option joined by a literal |,
    // which is how the patterns below are built.
    std::string values = "__autocli_value() {\n    __autocli_w=()\n    case \"$1|$2\" in\n";
    ForEachNode(root, [&](const CommandPath& path, const std::shared_ptr<NamespaceNode>& node) {
        const std::string where = JoinPath(path);
        if (auto command = std::dynamic_pointer_cast<Command>(node)) {
            std::vector<std::string> names;
            const auto inputs = command->GetInputSpec();
            for (const auto& parameter : inputs->GetParameters()) {
                // Null and unnamed parameters offer nothing.
                if (!parameter || parameter->GetName().empty()) {
                    continue;
                }
                std::vector<std::string> spellings{"--" + parameter->GetName()};
                if (!parameter->GetShortName().empty()) {
                    spellings.push_back("-" + parameter->GetShortName());
                }
                // Flags take no value; every other parameter starts as accepting any text.
                ValueRule rule{parameter->GetType() == ParameterType::Flag ? "none" : "any", {}};
                const auto& constraint = parameter->GetConstraint();
                const auto& kind = parameter->GetValueKind();
                // The first rule that applies wins: a value kind listed in sources (only for
                // parameters that take a value), then a non-empty string enum, then true or false
                // for a boolean.
                if (rule.kind == "any" && std::find(sources.begin(), sources.end(), kind) != sources.end()) {
                    rule = {"host", {kind}};
                } else if (constraint && constraint->GetType() == ParameterConstraintType::StringEnum &&
                           !constraint->GetStringEnum().empty()) {
                    rule.kind = "choice";
                    for (const auto& entry : constraint->GetStringEnum()) {
                        rule.words.push_back(entry.first);
                    }
                } else if (parameter->GetType() == ParameterType::Bool) {
                    rule = {"choice", {"true", "false"}};
                }
                std::vector<std::string> patterns;
                for (const auto& spelling : spellings) {
                    // Every spelling is offered as an option name and gets its own pattern in the
                    // value table.
                    names.push_back(spelling);
                    patterns.push_back(where + "|" + spelling);
                }
                values += ValueBranch(patterns, rule);
            }
            // This arm returns 0, which the walk uses to tell that a path names a command;
            // returning from the lambda keeps a command out of the children table.
            options += "        " + ShellWord(where) + ") __autocli_w=" + WordArray(names) + "; return 0;;\n";
            return;
        }
        std::vector<std::string> names;
        for (const auto& [name, child] : node->GetChildren()) {
            names.push_back(name);
        }
        // A namespace's arm lists its child names, which the walk matches word by word.
        children += "        " + ShellWord(where) + ") __autocli_w=" + WordArray(names) + ";;\n";
    });
    // An unknown path has no children, which the walk treats as a word it cannot place.
    children += "        *) __autocli_w=();;\n    esac\n}\n";
    // A path with no arm, whether a namespace or unknown, clears the list and fails, so the caller
    // knows no command was reached.
    options += "    esac\n    __autocli_w=()\n    return 1\n}\n";

    // Global options last: a command's own parameter of the same name wins, as it does on
    // the command line.
    std::vector<std::string> leading;
    std::vector<std::string> anywhere;
    // This second case, on the option alone, is reached only when no arm for the path and option
    // returned.
    values += "    esac\n    case \"$2\" in\n";
    for (const auto& option : GlobalOptionTable()) {
        std::vector<std::string> spellings{option.longName};
        if (!option.shortName.empty()) {
            spellings.push_back(option.shortName);
        }
        for (const auto& spelling : spellings) {
            leading.push_back(spelling);
            // Options limited to before the path go only into the list offered when the path is
            // still empty.
            if (!option.beforePathOnly) {
                anywhere.push_back(spelling);
            }
        }
        ValueRule rule{"none", {}};
        if (!option.value.empty()) {
            // An option that takes a value completes as a file, as a fixed choice from its listed
            // choices, or as any text.
            rule = option.fileValue         ? ValueRule{"file", {}}
                   : option.choices.empty() ? ValueRule{"any", {}}
                                            : ValueRule{"choice", option.choices};
        }
        values += ValueBranch(spellings, rule);
    }
    // An option that matches no arm is treated as taking no value, so the walk steps past it.
    values += "    esac\n    __autocli_kind=none\n}\n";

    // With no path yet every global option is offered; after a path only those allowed anywhere
    // are.
    std::string globals = "__autocli_globals() {\n    if [[ -z $1 ]]; then\n        __autocli_w=" + WordArray(leading) +
                          "\n    else\n        __autocli_w=" + WordArray(anywhere) + "\n    fi\n}\n";

    // The emitted comments document each function for readers of the generated script.
    return "# __autocli_children PATH: the namespaces and commands under PATH, in __autocli_w.\n" + children +
           "\n# __autocli_options PATH: the parameters of the command at PATH; fails for a namespace.\n" + options +
           "\n# __autocli_value PATH OPTION: how OPTION's value completes, in __autocli_kind: none (it\n"
           "# takes no value), any, file, choice (the words in __autocli_w) or host (the values of the\n"
           "# host that 'autocli --list-values' prints for the word in __autocli_w).\n" +
           values + "\n# __autocli_globals PATH: the global options that may stand after PATH.\n" + globals;
}

// How a shell holds the words of the command line: the expansion of word i is
// open + i + close; words before the cursor run from `first` to below `last`.
struct ShellWords {
    // Word i expands as open + i + close; bash, for example, gives ${COMP_WORDS[i]}.
    std::string open;
    std::string close;
    // The first word index after the program name: 1 for bash's zero-based COMP_WORDS, 2 for zsh's
    // one-based words.
    std::string first;
    // The cursor word's index; the walk stops below it, so the word being typed is never replayed.
    std::string last;
    bool splitsAtEquals = false; // bash hands "--name=value" over as three words
};

// Walking the words before the cursor: the path so far, whether it names a command, the
// option whose value is being typed, and the options that choose the host.
std::string WalkWords(const ShellWords& words)
{
    const std::string& last = words.last;
    const bool splitsAtEquals = words.splitsAtEquals;
    // Builds the shell expansion of the word at a given index expression.
    auto at = [&](const std::string& index) { return words.open + index + words.close; };
    std::string out;
    out += "    for ((i = " + words.first + "; i < " + last + "; i++)); do\n";
    out += "        word=" + at("i") + "\n";
    // When the shell keeps --name=value as one word, it is split at the first =, so --state=a=b
    // gives --state and a=b, and the value is remembered without looking up the option's kind.
    if (!splitsAtEquals) {
        out += "        if [[ $word == --*=* ]]; then\n"
               "            __autocli_remember \"${word%%=*}\" \"${word#*=}\"\n"
               "            continue\n"
               "        fi\n";
    }
    // Any word of a dash and at least one more character is an option; a kind of none means a
    // flag, which consumes nothing.
    out += "        if [[ $word == -?* ]]; then\n"
           "            __autocli_value \"$cmdpath\" \"$word\"\n"
           "            [[ $__autocli_kind == none ]] && continue\n";
    // Bash passes --state=x as the three words --state, = and x, so the lone = word is skipped
    // before the value is taken.
    if (splitsAtEquals) {
        out += "            if ((i + 1 < " + last + ")) && [[ " + at("i + 1") +
               " == = ]]; then\n"
               "                ((i++))\n"
               "            fi\n";
    }
    // If the option's value would be the word under the cursor, the option is kept in opt and the
    // walk stops; otherwise the next word is consumed as its value. After a command is reached, or
    // after a word that matched no child, further plain words are ignored; a word that matches no
    // child sets lost, and a matched path becomes a command once the options table knows it.
    out += "            if ((i + 1 >= " + last +
           ")); then\n"
           "                opt=$word\n"
           "                break\n"
           "            fi\n"
           "            ((i++))\n"
           "            __autocli_remember \"$word\" \"" +
           at("i") +
           "\"\n"
           "            continue\n"
           "        fi\n"
           "        ((command || lost)) && continue\n"
           "        __autocli_children \"$cmdpath\"\n"
           "        lost=1\n"
           "        for c in \"${__autocli_w[@]}\"; do\n"
           "            if [[ $c == \"$word\" ]]; then\n"
           "                cmdpath=${cmdpath:+$cmdpath }$word\n"
           "                lost=0\n"
           "                break\n"
           "            fi\n"
           "        done\n"
           "        ((lost)) || ! __autocli_options \"$cmdpath\" || command=1\n"
           "    done\n";
    return out;
}

// Keeps the options that choose the host, so that host values come from the same host.
const char* const kRemember = R"(# __autocli_remember OPTION VALUE: keeps --state and --host for the host value look-up.
__autocli_remember() {
    [[ -n $cmdpath ]] && return
    [[ $1 == --state || $1 == --host ]] || return
    local REPLY
    __autocli_unquote "$2"
    [[ $2 == '~/'* ]] && REPLY=$HOME/${REPLY#'~/'}
    hostargs+=("$1" "$REPLY")
}

# __autocli_program: the autocli being completed, as the shell will find it.
__autocli_program() {
    REPLY=$1
    [[ $REPLY == '~/'* ]] && REPLY=$HOME/${REPLY#'~/'}
}
)";

// Assembles the bash script: the shared tables, the remembering helpers, the bash-only helpers,
// then _autocli around the word walk.
std::string BashScript(const std::shared_ptr<NamespaceNode>& root, const ValueSources& sources)
{
    std::string out = "# bash completion for autocli, made from its command tree by 'autocli --completion bash'.\n"
                      "# Load it with: source <(autocli --completion bash)\n\n";
    // kRemember keeps --state and --host only while no path has been read, so only options given
    // before the command choose the host; a leading ~/ is expanded by hand because the value is
    // never evaluated.
    out += TreeFunctions(root, sources) + "\n" + kRemember;
    // Bash's unquote reproduces single-quote, double-quote and backslash rules by hand. The host
    // helper strips backslashes and one leading quote from what is typed so it can be compared
    // with the raw values, then quotes each match with printf %q before offering it.
    out += R"(
# __autocli_unquote WORD: the word as the command will receive it, in REPLY: bash hands the
# words over as typed, so quotes and backslashes are taken away here (never evaluated).
__autocli_unquote() {
    local word=$1 quote='' c i
    REPLY=''
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            [[ $c == "'" ]] && quote='' || REPLY+=$c
        elif [[ $c == '\' ]] && ((i + 1 < ${#word})); then
            ((i++))
            c=${word:i:1}
            # Within double quotes a backslash keeps its meaning only before $ ` " and itself.
            [[ -n $quote && $c != [\$\`\"\\] ]] && REPLY+='\'
            REPLY+=$c
        elif [[ $c == '"' ]]; then
            [[ -n $quote ]] && quote='' || quote='"'
        elif [[ $c == "'" ]]; then
            quote="'"
        else
            REPLY+=$c
        fi
    done
}

# __autocli_add WORD...: offers the words that start with what is typed.
__autocli_add() {
    local w
    for w in "$@"; do
        [[ $w == "$cur"* ]] && COMPREPLY+=("$w")
    done
}

# __autocli_host KIND: offers the host's values, each quoted for the shell; they come from
# autocli itself and are never evaluated.
__autocli_host() {
    local line quoted typed=${cur//\\/}
    typed=${typed#[\"\']}
    __autocli_program "${COMP_WORDS[0]}"
    while IFS= read -r line; do
        [[ $line == "$typed"* ]] || continue
        printf -v quoted '%q' "$line"
        COMPREPLY+=("$quoted")
    done < <("$REPLY" "${hostargs[@]}" --list-values "$1" 2>/dev/null)
}

_autocli() {
    local cur=${COMP_WORDS[COMP_CWORD]} cmdpath='' opt='' word c i REPLY
    local command=0 lost=0 __autocli_kind
    local -a hostargs=() __autocli_w=()
    COMPREPLY=()
)";
    // For bash the walk reads from word 1 up to COMP_CWORD and expects --name=value already split
    // at the =.
    out += WalkWords({"${COMP_WORDS[", "]}", "1", "COMP_CWORD", true});
    // A lost path offers nothing. A cursor word of just = means the cursor stands right after
    // --name=, so it completes as empty text. Otherwise option names are offered when a dash is
    // typed, with the command's own before the global ones, or child names while no command has
    // been reached.
    out += R"(    ((lost)) && return 0
    if [[ -n $opt ]]; then
        [[ $cur == = ]] && cur=''
        __autocli_value "$cmdpath" "$opt"
        case $__autocli_kind in
        file)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            ;;
        choice) __autocli_add "${__autocli_w[@]}" ;;
        host) __autocli_host "${__autocli_w[0]}" ;;
        esac
        return 0
    fi
    if [[ $cur == -* ]]; then
        local -a offered=()
        ((command)) && __autocli_options "$cmdpath" && offered=("${__autocli_w[@]}")
        __autocli_globals "$cmdpath"
        __autocli_add "${offered[@]}" "${__autocli_w[@]}"
    elif ((!command)); then
        __autocli_children "$cmdpath"
        __autocli_add "${__autocli_w[@]}"
    fi
    return 0
}

complete -F _autocli autocli
)";
    return out;
}

// Assembles the zsh script; zsh has already removed quoting, so its unquote returns the word
// unchanged.
std::string ZshScript(const std::shared_ptr<NamespaceNode>& root, const ValueSources& sources)
{
    std::string out = "#compdef autocli\n"
                      "# zsh completion for autocli, made from its command tree by 'autocli --completion zsh'.\n"
                      "# Load it with: source <(autocli --completion zsh)  (after compinit)\n\n";
    out += TreeFunctions(root, sources) + "\n" + kRemember;
    out += R"(
# __autocli_unquote WORD: zsh has taken the quotes away already ((Q)), so the word as it is.
__autocli_unquote() {
    REPLY=$1
}

_autocli() {
    local cur=${words[CURRENT]} cmdpath='' opt='' word c i REPLY
    local command=0 lost=0 __autocli_kind
    local -a hostargs __autocli_w offered values
)";
    // For zsh the walk reads (Q)-unquoted words from index 2, with --name=value kept as one word.
    out += WalkWords({"${(Q)words[", "]}", "2", "CURRENT", false});
    // A --name=value under the cursor has no opt from the walk, so it is split here and compset -P
    // moves the part up to = out of the way, so candidates match only the value. Host values are
    // read one per line. At the end, a call from compsys runs _autocli directly, while sourcing
    // the script registers it with compdef.
    out += R"(    ((lost)) && return 1
    if [[ -z $opt && $cur == --*=* ]]; then
        opt=${cur%%=*}
        compset -P '*='
    fi
    if [[ -n $opt ]]; then
        __autocli_value "$cmdpath" "$opt"
        case $__autocli_kind in
        file) _files ;;
        choice) compadd -- "${__autocli_w[@]}" ;;
        host)
            __autocli_program "${(Q)words[1]}"
            values=("${(@f)$("$REPLY" "${hostargs[@]}" --list-values "${__autocli_w[1]}" 2>/dev/null)}")
            compadd -- "${values[@]}"
            ;;
        esac
        return 0
    fi
    if [[ $cur == -* ]]; then
        ((command)) && __autocli_options "$cmdpath" && offered=("${__autocli_w[@]}")
        __autocli_globals "$cmdpath"
        compadd -- "${offered[@]}" "${__autocli_w[@]}"
    elif ((!command)); then
        __autocli_children "$cmdpath"
        compadd -- "${__autocli_w[@]}"
    fi
    return 0
}

if [[ ${funcstack[1]} == _autocli ]]; then
    _autocli "$@"
else
    compdef _autocli autocli
fi
)";
    return out;
}

} // namespace

std::string CompletionScript(const std::string& shell, const std::shared_ptr<NamespaceNode>& root,
                             const ValueSources& sources)
{
    if (shell == "bash") {
        return BashScript(root, sources);
    }
    if (shell == "zsh") {
        return ZshScript(root, sources);
    }
    // Any shell other than bash or zsh gets an empty script.
    return {};
}

} // namespace Quillets::Cli
