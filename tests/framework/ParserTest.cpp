/*
 * Tests ParseCommandLine, ParseBool, ParseInt64 and CommandHelp against a small tree, storage
 * volume set, whose FakeCommand declares one parameter of each kind. Tree builds that tree, and
 * its Parse puts the command path in front of the given arguments. Each Invocation carries an
 * action (Run, Help or UsageError), an error text, the global options, the path reached and the
 * parsed input. Usage mistakes are listed in a value-parameterised suite: each case is the
 * arguments plus the exact one-line message expected, and the command must never have run.
 */
#include <ostream>

#include <gtest/gtest.h>

#include "FakeCommand.h"
#include "framework/Help.h"
#include "framework/Parser.h"
#include "quillets/QuilletException.h"

using namespace Quillets::Cli;
using namespace FrameworkTest;
using Quillets::AutoCli::Namespace;
using Quillets::AutoCli::NamespaceNode;

namespace {

std::shared_ptr<ParameterConstraint> Range(long min, long max)
{
    auto constraint = ParameterConstraint::New(ParameterConstraintType::IntRange);
    constraint->SetIntRange(min, max);
    return constraint;
}

// "low" has a description and "high" has none. Help shows "low: Little", and enum values are
// matched case-sensitively.
std::shared_ptr<ParameterConstraint> Levels()
{
    auto constraint = ParameterConstraint::New(ParameterConstraintType::StringEnum);
    constraint->AddStringEnum("low", "Little");
    constraint->AddStringEnum("high");
    return constraint;
}

// storage volume set, with one parameter of every kind.
struct Tree {
    std::shared_ptr<NamespaceNode> root = Namespace::New();
    // Kept as a member so tests can count its executions and swap its describe callback.
    std::shared_ptr<FakeCommand> set = FakeCommand::New("Change a volume.");

    Tree()
    {
        auto storage = Namespace::New();
        auto volume = Namespace::New();
        volume->SetDescription("Volume operations.");
        // The fourth Param argument marks "name" as required. "big" has an empty short name, so
        // only --big reaches it. "Index" and "index" differ only in case, which checks that -I and
        // -i and the long names stay apart.
        set->describe = [](InputSpec& inputs, FakeCommand& self) {
            inputs.AddParameter(Param("name", "n", ParameterType::String, true));
            // The upper bound 4294967295 is 2^32 - 1, so values past 32 bits must be held, and the
            // test accepts exactly that bound.
            inputs.AddParameter(Param("depth", "q", ParameterType::Int, false, Range(1, 4294967295L)));
            inputs.AddParameter(Param("big", "", ParameterType::Int));
            inputs.AddParameter(Param("enabled", "e", ParameterType::Bool));
            inputs.AddParameter(Param("force", "f", ParameterType::Flag));
            inputs.AddParameter(Param("hosts", "H", ParameterType::StringList));
            inputs.AddParameter(Param("level", "l", ParameterType::String, false, Levels()));
            inputs.AddParameter(Param("Index", "I", ParameterType::String));
            inputs.AddParameter(Param("index", "i", ParameterType::String));
            self.AddExample("-n vol1", "Change vol1.");
        };
        // Help renders this shape as "Result: a list of Volume".
        set->shape = [] { return MetaList::New(MetaType::Struct, VolumeShape()); };
        volume->RegisterNamespaceNode(set, "set");
        storage->RegisterNamespaceNode(volume, "volume");
        root->RegisterNamespaceNode(storage, "storage");
    }

    Invocation Parse(std::vector<std::string> args)
    {
        // args is taken by value so the path can be prepended without touching the caller's
        // vector.
        args.insert(args.begin(), {"storage", "volume", "set"});
        return ParseCommandLine(root, args);
    }
};

TEST(Parser, ReadsEveryParameterKind)
{
    Tree tree;
    // "-dash-" and "-9223372036854775808" follow parameters that take values, so they are read as
    // values, not options. "--depth=" gives its value inline. "-e OFF" is a bool in upper case. -H
    // a,b and --hosts c merge into a, b, c, because commas split a list and repeats append to it.
    auto inv = tree.Parse({"-n", "-dash-", "--depth=4294967295", "--big", "-9223372036854775808", "-e", "OFF", "-f",
                           "-H", "a,b", "--hosts", "c", "-l", "low", "-I", "upper", "-i", "lower"});
    ASSERT_EQ(inv.action, Invocation::Action::Run) << inv.error;
    const auto& in = *inv.input;
    EXPECT_EQ(in.GetParameter("name"), "-dash-");
    EXPECT_EQ(in.GetParameterInt("depth"), 4294967295LL);
    EXPECT_EQ(in.GetParameterInt("big"), INT64_MIN);
    // An explicit false still counts as given.
    EXPECT_TRUE(in.HasParameter("enabled"));
    EXPECT_FALSE(in.GetParameterBool("enabled"));
    EXPECT_TRUE(in.IsFlagSet("force"));
    std::vector<std::string> hosts;
    in.GetParameterList("hosts", hosts);
    EXPECT_EQ(hosts, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(in.GetParameter("level"), "low");
    EXPECT_EQ(in.GetParameter("Index"), "upper");
    EXPECT_EQ(in.GetParameter("index"), "lower");
    // Asking about an undeclared name throws, while a declared but absent one just reports false.
    EXPECT_THROW(in.HasParameter("missing"), Quillets::QuilletException);
}

TEST(Parser, GlobalOptionsBeforeAndAfterThePath)
{
    Tree tree;
    // Global options are accepted on both sides of the path. "fields=Size, Name" splits at the
    // comma with the space trimmed, giving Size and Name, and show-header=no turns the header off.
    auto inv =
        ParseCommandLine(tree.root, {"--state", "/tmp/s.json", "--formatter=json", "storage", "volume", "set", "-n",
                                     "x", "--format-param", "fields=Size, Name", "--format-param=show-header=no"});
    ASSERT_EQ(inv.action, Invocation::Action::Run) << inv.error;
    EXPECT_EQ(inv.globals.statePath, "/tmp/s.json");
    EXPECT_EQ(inv.globals.output.formatter, "json");
    EXPECT_EQ(inv.globals.output.fields, (std::vector<std::string>{"Size", "Name"}));
    EXPECT_FALSE(inv.globals.output.showHeader);
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args; // after "storage volume set" unless `whole`
    bool whole;
    std::string expected;
};

// A mistake after the path "storage volume set": the message ends by pointing to that command's help.
UsageCase OnSet(const char* name, std::vector<std::string> args, const std::string& problem)
{
    // For example, "Missing value for parameter '--name'." becomes that text followed by " See
    // 'autocli storage volume set --help'."
    return {name, std::move(args), false, problem + " See 'autocli storage volume set --help'."};
}

// The arguments are the whole command line, and the expected message is compared exactly as
// written, help pointer included.
UsageCase Whole(const char* name, std::vector<std::string> args, const char* expected)
{
    return {name, std::move(args), true, expected};
}

// Test listings name a case by its name rather than by its bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, NameTheProblemAndPointToHelp)
{
    const auto& c = GetParam();
    Tree tree;
    // Whole cases parse their arguments as given, and OnSet cases get the "storage volume set"
    // prefix.
    auto inv = c.whole ? ParseCommandLine(tree.root, c.args) : tree.Parse(c.args);
    EXPECT_EQ(inv.action, Invocation::Action::UsageError);
    EXPECT_EQ(inv.error, c.expected);
    EXPECT_EQ(inv.error.find('\n'), std::string::npos);
    // A usage error must leave the command unrun.
    EXPECT_EQ(tree.set->executions, 0);
}

// The help pointer follows how far the parser got: --formatter repeated before "storage" points to
// autocli --help, and the same repeat spread across the path points to the set command's help. A
// newline inside a value is shown as \n, so the message stays one line. The naming lambda turns
// each case name into the test name, so names must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    EachClass, UsageErrors,
    ::testing::Values(
        Whole("unknown_top_level", {"nope"},
              "Unknown namespace or command 'nope' at the top level. See 'autocli --help'."),
        Whole("namespace_without_command", {"storage", "volume"},
              "'storage volume' is a namespace: name one of its commands. See 'autocli storage volume --help'."),
        Whole("no_command", {}, "No command given. See 'autocli --help'."),
        Whole("unknown_global", {"--verbose"}, "Unknown option '--verbose'. See 'autocli --help'."),
        OnSet("short_names_are_case_sensitive", {"-n", "x", "-F"}, "Unknown parameter '-F' for 'storage volume set'."),
        OnSet("missing_value", {"-n"}, "Missing value for parameter '--name'."),
        OnSet("int_junk", {"-n", "x", "-q", "12abc"},
              "Invalid value '12abc' for '--depth': expected a 64-bit decimal integer."),
        OnSet("int_beyond_64_bits", {"-n", "x", "--big", "9223372036854775808"},
              "Invalid value '9223372036854775808' for '--big': expected a 64-bit decimal integer."),
        OnSet("enum_is_case_sensitive", {"-n", "x", "-l", "LOW"},
              "Invalid value 'LOW' for '--level': must be one of low, high."),
        OnSet("bool_junk", {"-n", "x", "-e", "maybe"},
              "Invalid value 'maybe' for '--enabled': expected true or false (also yes/no, 1/0, on/off)."),
        OnSet("given_twice", {"-n", "x", "--name=y"}, "Parameter '--name' given more than once."),
        OnSet("flag_with_value", {"-n", "x", "--force=yes"}, "Parameter '--force' is a flag and takes no value."),
        OnSet("stray_argument", {"-n", "x", "extra"},
              "Unexpected argument 'extra' after command 'storage volume set'."),
        OnSet("control_characters_escaped", {"-n", "x", "-q", "1\n2"},
              "Invalid value '1\\n2' for '--depth': expected a 64-bit decimal integer."),
        Whole("format_param_without_equals", {"--format-param", "fields"},
              "Invalid --format-param 'fields': expected KEY=VALUE. See 'autocli --help'."),
        OnSet("state_after_path", {"-n", "x", "--state", "f"}, "Option '--state' must come before the command path."),
        Whole("state_twice", {"--state", "a", "--state=b", "storage", "volume", "set", "-n", "x"},
              "Option '--state' given more than once. See 'autocli --help'."),
        Whole("formatter_twice_before_path", {"--formatter", "json", "--formatter=json", "storage"},
              "Option '--formatter' given more than once. See 'autocli --help'."),
        Whole("formatter_before_and_after_path",
              {"--formatter", "json", "storage", "volume", "set", "-n", "x", "--formatter", "csv"},
              "Option '--formatter' given more than once. See 'autocli storage volume set --help'."),
        OnSet("formatter_twice_after_path", {"-n", "x", "--formatter", "csv", "--formatter", "csv"},
              "Option '--formatter' given more than once."),
        Whole("format_key_before_and_after_path",
              {"--format-param", "show-header=no", "storage", "volume", "set", "-n", "x",
               "--format-param=show-header=yes"},
              "Format parameter 'show-header' given more than once. See 'autocli storage volume set --help'."),
        OnSet("fields_twice", {"-n", "x", "--format-param", "fields=Name", "--format-param", "fields=Size"},
              "Format parameter 'fields' given more than once.")),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Parser, HelpStopsAtThePathGivenSoFar)
{
    Tree tree;
    // Help is taken for the path read so far, storage volume, and the later "set" is ignored.
    auto inv = ParseCommandLine(tree.root, {"storage", "volume", "-h", "set"});
    EXPECT_EQ(inv.action, Invocation::Action::Help);
    EXPECT_EQ(inv.path, (CommandPath{"storage", "volume"}));
    // A value that looks like an option is still a value.
    inv = tree.Parse({"-n", "--help"});
    ASSERT_EQ(inv.action, Invocation::Action::Run) << inv.error;
    EXPECT_EQ(inv.input->GetParameter("name"), "--help");
}

TEST(Parser, BoolSpellingsInAnyCase)
{
    // Every spelling is accepted in any mix of letter case, and each is checked both by ParseBool
    // and through a full parse.
    const std::vector<std::pair<const char*, bool>> accepted{
        {"true", true}, {"TRUE", true}, {"yes", true},    {"Yes", true},    {"1", true},   {"on", true},
        {"ON", true},   {"oN", true},   {"false", false}, {"False", false}, {"no", false}, {"NO", false},
        {"0", false},   {"off", false}, {"OFF", false},   {"Off", false}};
    for (const auto& [text, value] : accepted) {
        EXPECT_EQ(ParseBool(text), value) << text;
        Tree tree;
        auto inv = tree.Parse({"-n", "x", "-e", text});
        ASSERT_EQ(inv.action, Invocation::Action::Run) << text << ": " << inv.error;
        EXPECT_EQ(inv.input->GetParameterBool("enabled"), value) << text;
    }
    // Refused: the empty text, prefixes such as "o" and "of", extra letters, numbers other than 1
    // and 0, single letters, and any surrounding space.
    for (const char* bad : {"", "o", "onn", "of", "offf", "2", "-1", "t", "y", " on", "on "}) {
        EXPECT_FALSE(ParseBool(bad)) << bad;
    }
}

TEST(Parser, Int64Boundaries)
{
    // INT64_MAX is read exactly, and a leading plus sign is allowed.
    EXPECT_EQ(ParseInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(ParseInt64("+12"), 12);
    // Refused: lone or doubled signs, surrounding space, hex, exponents, and -9223372036854775809,
    // one below INT64_MIN.
    for (const char* bad : {"", "+", "-", "+-1", " 1", "1 ", "0x10", "1e3", "-9223372036854775809"}) {
        EXPECT_FALSE(ParseInt64(bad)) << bad;
    }
}

TEST(Help, CommandHelpShowsParametersExamplesAndFieldsOnce)
{
    Tree tree;
    // The old callback is captured by value and called first, so the new one extends it instead of
    // calling itself. The "mode" description's %ENUM% is expanded in help to "low, high".
    tree.set->describe = [old = tree.set->describe](InputSpec& inputs, FakeCommand& self) {
        old(inputs, self);
        inputs.AddParameter(Param("mode", "m", ParameterType::String, false, Levels()));
        inputs.GetParameters().back()->SetDescription("Mode, one of %ENUM%.");
    };
    const auto help = CommandHelp({"storage", "volume", "set"}, *tree.set);
    const auto again = CommandHelp({"storage", "volume", "set"}, *tree.set);
    // Two renderings give the same text and still one example, so rendering help repeatedly does
    // not add examples again.
    EXPECT_EQ(help, again);
    EXPECT_EQ(tree.set->GetExamples().size(), 1u);
    EXPECT_NE(help.find("Mode, one of low, high. (optional)"), std::string::npos) << help;
    EXPECT_NE(help.find("low: Little"), std::string::npos);
    EXPECT_NE(help.find("-n|--name <str>"), std::string::npos);
    EXPECT_NE(help.find("(required)"), std::string::npos);
    // Examples are shown as the full command line starting with autocli, with the description on
    // the next line indented six spaces.
    EXPECT_NE(help.find("autocli storage volume set -n vol1\n      Change vol1."), std::string::npos);
    EXPECT_NE(help.find("Result: a list of Volume"), std::string::npos);
}

// Namespace help is in the cli/help-format-params-and-dump fixture case.

} // namespace
