// The built autocli as a user runs it: plug-in loading, exit codes and the streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/Cli.h"
#include "support/Files.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using TestSupport::RunAutocli;

namespace {

class Autocli : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir_ / "plugins");
        // Runs without --state use the default path, here inside the test's folder.
        ::setenv("XDG_STATE_HOME", (dir_ / "xdg").c_str(), 1);
        ::unsetenv("AUTOCLI_STATE");
    }
    void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }

    std::string State(const std::string& json)
    {
        TestSupport::WriteFile(tmp_ / "host.json", json);
        return tmp_ / "host.json";
    }
    // No --state: the default path, where no file is yet, so the demo host.
    std::string DemoState() const { return {}; }
    std::string PluginEnv() const { return "AUTOCLI_PLUGIN_PATH=" + (dir_ / "plugins").string(); }

    const TestSupport::TempFolder tmp_;
    const fs::path dir_ = tmp_.Path();
};

struct UsageRun {
    std::vector<std::string> args;
    std::string start;
};

// Each kind of mistake is the parser's (see ParserTest); here the built program's exit code
// and one-line message for bytes that are not UTF-8, and their refusal in every kind of string.
TEST_F(Autocli, UsageErrorsAreOneLineAndExitTwo)
{
    const std::vector<UsageRun> runs{
        // Bytes that are not UTF-8 are shown as escapes, so the message stays one valid line.
        {{"storage", "caf\xe9\x1b[2J"}, "Unknown namespace or command 'caf\\xe9\\x1b[2J' in 'storage'. See"},
        // Text that is not UTF-8 could not be stored as given: refused in every kind of string.
        {{"storage", "nfs", "add", "-H", "srv", "-s", "/x", "-v", "bad\xff-byte"},
         "Invalid value 'bad\\xff-byte' for '--volume-name': not UTF-8 text."},
        {{"storage", "nfs41", "add", "-H", "a,b\xc3", "-s", "/x", "-v", "v41"},
         "Invalid value 'a,b\\xc3' for '--hosts': not UTF-8 text."},
        {{"storage", "hlfs", "reclaim", "config", "set", "-l", "datastore1", "-m", "fixed\xe9"},
         "Invalid value 'fixed\\xe9' for '--reclaim-method': not UTF-8 text."},
    };
    for (const auto& run : runs) {
        auto result = RunAutocli(run.args, DemoState());
        EXPECT_EQ(result.exitCode, 2) << run.start;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind(run.start, 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

TEST_F(Autocli, CommandMessagesShowTypedValuesOnOneLine)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> runs{
        {{"storage", "filesystem", "unmount", "-l", "\x1b[31mX\nY"},
         "No volume with label '\\x1b[31mX\\nY' was found\n"},
        {{"storage", "nfs", "add", "-H", "srv", "-s", "/x\n/y", "-v", "nas9"},
         "Unable to connect to NFS server srv:/x\\n/y\n"},
    };
    for (const auto& [args, err] : runs) {
        auto result = RunAutocli(args, DemoState());
        EXPECT_EQ(result.exitCode, 1) << err;
        EXPECT_EQ(result.err, err);
    }
}

// Help, format parameters and a good state's dump are the cli/help-format-params-and-dump case.
TEST_F(Autocli, UnreadableStateIsNamed)
{
    auto bad = RunAutocli({"--dump-state"}, State("{not json"));
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("host.json"), std::string::npos) << bad.err;
}

TEST_F(Autocli, PluginFolderDecidesTheTree)
{
    // With no plug-in at all there are no commands to run.
    auto empty = RunAutocli({"storage", "--help"}, DemoState(), {PluginEnv()});
    EXPECT_EQ(empty.exitCode, 3);
    EXPECT_EQ(empty.err, "No plug-in could be loaded from '" + (dir_ / "plugins").string() + "'.\n");

    auto missing = RunAutocli({"storage", "--help"}, DemoState(), {"AUTOCLI_PLUGIN_PATH=" + (dir_ / "none").string()});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_NE(missing.err.find((dir_ / "none").string()), std::string::npos) << missing.err;
}

TEST_F(Autocli, BrokenPluginIsNamedNotACrash)
{
    std::ofstream(dir_ / "plugins" / "junk.so") << "not a library";
    auto junk = RunAutocli({"storage", "--help"}, DemoState(), {PluginEnv()});
    EXPECT_EQ(junk.exitCode, 3);
    EXPECT_EQ(junk.err.rfind("Cannot load plug-in '" + (dir_ / "plugins" / "junk.so").string() + "'", 0), 0u)
        << junk.err;

    // A second copy of the real plug-in registers the same names again.
    fs::remove(dir_ / "plugins" / "junk.so");
    fs::copy_file(STORAGECLI_PLUGIN, dir_ / "plugins" / "a.so");
    fs::copy_file(STORAGECLI_PLUGIN, dir_ / "plugins" / "b.so");
    auto twice = RunAutocli({"storage", "--help"}, DemoState(), {PluginEnv()});
    EXPECT_EQ(twice.exitCode, 3);
    EXPECT_EQ(twice.err.rfind("Plug-in '" + (dir_ / "plugins" / "b.so").string() + "' failed to register: ", 0), 0u)
        << twice.err;
}

} // namespace
