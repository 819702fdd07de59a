/*
 * Tests the framework's object model and shell helper: namespace registration refusing repeated
 * names and null nodes, MetaStruct field order, replacement and lookup, how much memory rows
 * sharing a struct name reserve, and AutoCli_ShellCmd feeding input to a shell command, collecting
 * its merged output and exit code and writing a journal line. The ShellCmd fixture points
 * AUTOCLI_JOURNAL at a file in a fresh temp folder before each test and unsets it afterwards, so
 * journal lines land only there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <malloc.h>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FakeCommand.h"
#include "quillets/QuilletException.h"
#include "support/Files.h"
#include "support/TempFolder.h"

using namespace FrameworkTest;
using Quillets::QuilletException;
using Quillets::AutoCli::AutoCli_ShellCmd;
using Quillets::AutoCli::Namespace;

namespace {

TEST(Tree, RefusesRepeatedNamesAndEmptyNodes)
{
    auto storage = Namespace::New();
    auto inner = Namespace::New();
    storage->RegisterNamespaceNode(FakeCommand::New(), "list");
    storage->RegisterNamespaceNode(inner, "inner");
    // A repeated name and a null node both throw. The child count of two below shows that neither
    // failed call left anything behind.
    EXPECT_THROW(storage->RegisterNamespaceNode(FakeCommand::New(), "list"), QuilletException);
    EXPECT_THROW(storage->RegisterNamespaceNode(nullptr, "other"), QuilletException);
    EXPECT_EQ(storage->GetChildren().size(), 2u);
    EXPECT_EQ(inner->GetName(), "inner");
}

// Setting "B" again replaces its value without moving it, so "B" stays first. "A" keeps the very
// object passed in, and a null MetaInt pointer still makes a field of type Int.
TEST(Values, StructKeepsFirstOrderReplacesInPlaceAndKeepsGivenObjects)
{
    auto row = MetaStruct::New("Row");
    const auto given = MetaString::New("kept");
    row->SetField("B", 5);
    row->SetField("A", given);
    row->SetField("B", "five");
    row->SetField("C", std::shared_ptr<MetaInt>());
    ASSERT_EQ(row->GetFields().size(), 3u);
    EXPECT_EQ(row->GetFields()[0].first, "B");
    EXPECT_EQ(row->GetField("A"), given);
    EXPECT_EQ(std::static_pointer_cast<MetaString>(row->GetField("B"))->GetValue(), "five");
    EXPECT_EQ(row->GetFields()[2].second->GetType(), MetaType::Int);
    EXPECT_EQ(row->GetField("D"), nullptr);
    // FindField's index is turned into a reference whose text pointer reaches the stored string.
    const auto ref = row->GetFieldRef(row->FindField("A", 2));
    ASSERT_NE(ref.text, nullptr);
    EXPECT_EQ(*ref.text, "kept");
    // A missing name gives npos here, just as GetField gives nullptr above.
    EXPECT_EQ(row->FindField("D"), MetaStruct::npos);
}

class ShellCmd : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("AUTOCLI_JOURNAL", journal_.c_str(), 1); }
    void TearDown() override { ::unsetenv("AUTOCLI_JOURNAL"); }
    const TestSupport::TempFolder dir_;
    const std::string journal_ = dir_ / "journal";
};

// Rows of one name reserve room from the last row made: one long text must not make every
// later row reserve as much (counted as the allocator's bytes in use, not touched pages).
TEST(Values, OneLongTextDoesNotWidenLaterRows)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not keep the counts mallinfo2 reads";
#endif
    // In glibc's mallinfo2, uordblks counts bytes in use in ordinary chunks and hblkhd counts
    // bytes in mmapped chunks. The 1 MiB text is large enough to be mmapped, so both are summed.
    const auto held = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    std::vector<std::shared_ptr<MetaStruct>> rows;
    rows.push_back(MetaStruct::New("WideOnce"));
    rows.back()->SetField("Text", std::string(std::size_t{1} << 20, 'x'));
    const std::size_t before = held();
    for (int i = 0; i < 1000; ++i) {
        rows.push_back(MetaStruct::New("WideOnce"));
        rows.back()->SetField("Text", "short");
    }
    // If each of the 1000 later rows reserved the first row's 1 MiB, the growth would be about
    // 1000 MiB. The 16 MiB bound leaves room for the short rows' normal cost.
    EXPECT_LT(held() - before, std::size_t{16} << 20);
}

TEST_F(ShellCmd, FeedsInputCollectsBothStreamsAndJournals)
{
    std::string output;
    // The exit code comes back as the result, and "oops" follows both stdout lines, so stderr
    // lands in the same output string.
    EXPECT_EQ(AutoCli_ShellCmd("tr a-z A-Z; echo oops >&2; exit 3", output, "vol1\nvol2\n"), 3);
    EXPECT_EQ(output, "VOL1\nVOL2\noops\n");
    // One journal line, naming the call and what it was given.
    EXPECT_EQ(
        nlohmann::json::parse(TestSupport::ReadFile(journal_)),
        nlohmann::json::parse(
            R"({"call":"AutoCli_ShellCmd","target":"","args":["tr a-z A-Z; echo oops >&2; exit 3","vol1\nvol2\n"]})"));
}

TEST_F(ShellCmd, LargeInputAndOutputDoNotDeadlock)
{
    // 4 MiB is far larger than a pipe's buffer. Writing all input before reading any output would
    // leave both processes blocked.
    const std::string input(4 << 20, 'x');
    std::string output;
    EXPECT_EQ(AutoCli_ShellCmd("cat; cat /dev/null", output, input), 0);
    EXPECT_EQ(output, input);
}

TEST_F(ShellCmd, ChildThatIgnoresInputDoesNotKillCaller)
{
    // The preset text is gone after the call, so output is replaced, not appended to.
    std::string output = "stale";
    // The child closes its stdin at once, so writing the 1 MiB input hits a closed pipe. The
    // caller must still return the child's exit code of 0.
    EXPECT_EQ(AutoCli_ShellCmd("exec 0<&-; echo done", output, std::string(1 << 20, 'y')), 0);
    EXPECT_EQ(output, "done\n");
}

} // namespace
