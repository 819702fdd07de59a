// Column tables: the hints and rows they give, and the mistakes they refuse. What the
// commands print from them is covered by the fixture cases.

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/Columns.h"
#include "support/HostFixture.h"

using namespace OrvaneCli::StorageCommands;

namespace {

// kUnknown is never declared in kTable; it exists only to check that filling an undeclared field
// is refused.
enum Field { kName, kSize, kMounted, kBinding, kHidden, kMoved, kUnknown };

// A table using every option: a unit, a hidden column, a switched column and one shown
// elsewhere than its place in the structure.
const ColumnTable kTable("Sample",
                         {{kName, "Name"},
                          {kSize, "Size", ColumnType::Int, {.unit = "MiB"}},
                          {kMounted, "Mounted", ColumnType::Bool},
                          {kBinding, "Binding", ColumnType::String, {.feature = Feature::NfsKnxnicBinding}},
                          {kHidden, "Hidden", ColumnType::String, {.shown = false}},
                          {kMoved, "Moved", ColumnType::Int, {.shownAfter = kName}}},
                         true, "%Name%");

// Titles keeps the structure's field order, so the comparisons check the order of the fields as
// well as which fields are present.
std::vector<std::string> Titles(const MetaStruct& structure)
{
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < structure.GetFieldCount(); ++i) {
        titles.push_back(structure.GetFieldTitle(i));
    }
    return titles;
}

TEST(ColumnTableTest, StructureAndHintsFollowTheSwitches)
{
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "switch on" : "switch off");
        // Binding carries a feature; the expectations below show it present only when host feature
        // "104" is true.
        TestSupport::ScopedHost host(on ? R"({"features": {"104": true}})" : R"({"features": {"104": false}})");
        const std::vector<std::string> structure =
            on ? std::vector<std::string>{"Name", "Size", "Mounted", "Binding", "Hidden", "Moved"}
               : std::vector<std::string>{"Name", "Size", "Mounted", "Hidden", "Moved"};
        // The structure keeps declaration order and includes the hidden column; only the switched
        // Binding column drops out.
        EXPECT_EQ(Titles(*kTable.Shape().Empty()), structure);

        // An empty CommandSpec subclass serves only to collect the hints that DeclareHints writes.
        class Probe : public Quillets::AutoCli::CommandSpec {
        } probe;
        kTable.DeclareHints(probe);
        // The fields hint lists only shown columns, with Moved placed right after Name because of
        // shownAfter, and never Hidden. The unit is keyed as table name dot column.
        const std::map<std::string, std::string> hints = {
            {"fields:Sample", on ? "Name,Moved,Size,Mounted,Binding" : "Name,Moved,Size,Mounted"},
            {"header:Sample", "%Name%"},
            {"units:Sample.Size", "MiB"},
        };
        EXPECT_EQ(probe.GetDefaultOutputParameters(), hints);
    }
}

TEST(ColumnTableTest, FillingAFieldTheShapeDoesNotHaveThrows)
{
    TestSupport::ScopedHost host(R"({"features": {"104": false}})");
    const RowShape shape = kTable.Shape();
    struct Case {
        const char* what;
        std::function<void(Row&)> fill;
        bool throws;
    };
    // The switch is off here, so Binding counts as undeclared. Declared fields still refuse a
    // value of the wrong kind.
    const std::vector<Case> cases = {
        {"declared string", [](Row& row) { row.Set(kName, "a"); }, false},
        {"declared integer", [](Row& row) { row.Set(kSize, 5L); }, false},
        {"hidden column", [](Row& row) { row.Set(kHidden, std::string("h")); }, false},
        {"undeclared field", [](Row& row) { row.Set(kUnknown, "x"); }, true},
        {"column switched off", [](Row& row) { row.Set(kBinding, "knx0"); }, true},
        {"string into an integer", [](Row& row) { row.Set(kSize, "5"); }, true},
        {"integer into a boolean", [](Row& row) { row.Set(kMounted, 1); }, true},
        {"boolean into a string", [](Row& row) { row.Set(kName, true); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh row, so an earlier failed Set cannot affect a later case.
        Row row = shape.NewRow();
        if (c.throws) {
            // The refused Set must throw logic_error and must leave the row's structure unchanged.
            EXPECT_THROW(c.fill(row), std::logic_error);
            // Nothing was added: the row keeps exactly the table's fields.
            EXPECT_EQ(Titles(*row.Structure()), Titles(*shape.Empty()));
        } else {
            EXPECT_NO_THROW(c.fill(row));
        }
    }
}

TEST(ColumnTableTest, SetIfPresentAsksOnlyForColumnsTheShapeHas)
{
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "switch on" : "switch off");
        TestSupport::ScopedHost host(on ? R"({"features": {"104": true}})" : R"({"features": {"104": false}})");
        const RowShape shape = kTable.Shape();
        Row row = shape.NewRow();
        int reads = 0;
        // SetIfPresent calls its producer only when the shape has the column, and returns the row
        // so calls chain. With the switch on both producers run (2 reads); off, only kSize's runs
        // (1).
        row.SetIfPresent(kBinding,
                         [&] {
                             ++reads;
                             return std::string("knx0");
                         })
            .SetIfPresent(kSize, [&] {
                ++reads;
                return 7L;
            });
        EXPECT_EQ(reads, on ? 2 : 1);
        EXPECT_EQ(Titles(*row.Structure()), Titles(*shape.Empty()));
        // A wrong type is still refused when the column is there.
        EXPECT_THROW(row.SetIfPresent(kSize, [] { return true; }), std::logic_error);
    }
}

TEST(ColumnTableTest, BrokenTablesAreRefused)
{
    TestSupport::ScopedHost host("{}");
    // Two entries with the same field id make construction itself throw.
    EXPECT_THROW(ColumnTable("Twice", {{kName, "Name"}, {kName, "Other"}}), std::logic_error);
    // A column may be hidden and another may name it in shownAfter without the constructor
    // objecting.
    const ColumnTable afterHidden("After", {{kHidden, "Hidden", ColumnType::String, {.shown = false}},
                                            {kMoved, "Moved", ColumnType::Int, {.shownAfter = kHidden}}});
    class Probe : public Quillets::AutoCli::CommandSpec {
    } probe;
    // The error appears only when hints are declared, since a column cannot be placed after one
    // that is never shown.
    EXPECT_THROW(afterHidden.DeclareHints(probe), std::logic_error);
}

} // namespace
