// Fuzzes the command line: every argument vector gets a result or one usage message,
// never a crash, a leak or undefined behaviour. The input is split at NUL bytes into
// arguments; the tree offers every parameter kind and constraint.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FakeCommand.h"
#include "framework/Frontend.h"

namespace {

using namespace FrameworkTest;
using Quillets::AutoCli::Namespace;
using Quillets::AutoCli::NamespaceNode;

std::shared_ptr<MetaStruct> Row()
{
    auto row = MetaStruct::New("Row");
    row->SetField("Name", MetaString::New());
    row->SetField("Count", MetaInt::New());
    row->SetField("On", MetaBool::New());
    return row;
}

// Echoes its input back as rows, so every parsed value also goes through the renderers.
std::shared_ptr<FakeCommand> Echo()
{
    auto echo = FakeCommand::New();
    echo->describe = [](InputSpec& inputs, FakeCommand& self) {
        auto range = ParameterConstraint::New(ParameterConstraintType::IntRange);
        range->SetIntRange(1, 4294967295L);
        auto levels = ParameterConstraint::New(ParameterConstraintType::StringEnum);
        levels->AddStringEnum("low", "Low");
        levels->AddStringEnum("high");
        inputs.AddParameter(Param("name", "n", ParameterType::String, true));
        inputs.AddParameter(Param("depth", "q", ParameterType::Int, false, range));
        inputs.AddParameter(Param("count", "c", ParameterType::Int));
        inputs.AddParameter(Param("on", "o", ParameterType::Bool));
        inputs.AddParameter(Param("force", "f", ParameterType::Flag));
        inputs.AddParameter(Param("hosts", "H", ParameterType::StringList));
        inputs.AddParameter(Param("level", "l", ParameterType::String, false, levels));
        inputs.AddParameter(Param("levels", "L", ParameterType::StringList, false, levels));
        inputs.AddParameter(Param("help-me", "h", ParameterType::String));
        for (const auto& parameter : inputs.GetParameters())
            parameter->SetDescription("Values: %ENUM%.");
        self.AddExample("-n x", "Example.");
    };
    echo->shape = [] { return MetaList::New(MetaType::Struct, Row()); };
    echo->run = [](const Input& in, Output& out) {
        auto list = MetaList::New(MetaType::Struct, Row());
        std::vector<std::string> hosts;
        in.GetParameterList("hosts", hosts);
        hosts.push_back(in.GetParameter("name"));
        for (const auto& host : hosts) {
            auto row = Row();
            row->SetField("Name", host);
            row->SetField("Count", static_cast<long>(in.GetParameterInt("count")));
            row->SetField("On", in.GetParameterBool("on") || in.IsFlagSet("force"));
            list->Add(row);
        }
        out.SetRootObject(list);
        if (in.HasParameter("level"))
            out.AddErrorMessage(in.GetParameter("level"));
    };
    echo->SetDefaultOutputFormatter("table");
    echo->SetDefaultOutputParameter("fields:Row", "On, Name,Missing");
    echo->SetDefaultOutputParameter("header:Row", "%Name% %On% %");
    echo->SetDefaultOutputParameter("units:Row.Count", "MiB");
    return echo;
}

std::shared_ptr<NamespaceNode> BuildTree()
{
    auto root = Namespace::New();
    auto storage = Namespace::New();
    auto area = Namespace::New();
    auto one = FakeCommand::New();
    one->shape = Row;
    one->run = [](const Input&, Output& out) {
        auto row = Row();
        row->SetField("Name", "a,\"b\"\n\x01");
        out.SetRootObject(row);
    };
    area->RegisterNamespaceNode(Echo(), "echo");
    area->RegisterNamespaceNode(one, "one");
    storage->RegisterNamespaceNode(area, "area");
    root->RegisterNamespaceNode(storage, "storage");
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto root = BuildTree();
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    if (size == 0) {
        args.clear();
    }
    const auto outcome = Quillets::Cli::Dispatch(root, args);
    switch (outcome.exitCode) {
    case Quillets::Cli::kExitOk:
    case Quillets::Cli::kExitErrors:
        break;
    case Quillets::Cli::kExitUsage:
        // One message on one line, nothing on standard output.
        if (!outcome.out.empty() || outcome.err.empty() || outcome.err.find('\n') != outcome.err.size() - 1) {
            std::abort();
        }
        break;
    default:
        // Nothing here throws, so no other outcome is possible. (--dump-state has no
        // host in this tree and reports that as an error message.)
        std::abort();
    }
    return 0;
}
