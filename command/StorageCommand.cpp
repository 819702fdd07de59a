/*
 * Connects each command's declaration to the framework. The constructor sets the description,
 * read-only flag, formatter and output hints. The input and output specs are built from the stored
 * declaration at each request, and execution forwards to the leaf's Run. HostActionCommand and
 * HlfsVolumeReport supply two ready-made Run patterns.
 */
#include "command/StorageCommand.h"

#include "command/Selection.h"

namespace OrvaneCli::StorageCommands {

StorageCommand::StorageCommand(CommandDecl decl) : decl_(std::move(decl))
{
    SetDescription(decl_.description);
    SetReadOnly(decl_.readOnly);
    if (decl_.formatter != nullptr) {
        SetDefaultOutputFormatter(decl_.formatter);
    }
    // The hints use the switches as they stand at construction, while Rows() reads them again at
    // each call. The table is kept by pointer, so it must outlive the command.
    if (decl_.result.table != nullptr) {
        decl_.result.table->DeclareHints(*this);
    }
}

std::shared_ptr<InputSpec> StorageCommand::GetInputSpecInternal()
{
    for (const Example& example : decl_.examples) {
        AddExample(example.arguments, example.description);
    }
    // Parameters tied to a feature switch are decided afresh at every call.
    auto inputs = InputSpec::New();
    for (const ParameterDecl& parameter : decl_.parameters) {
        AddParameter(inputs, parameter);
    }
    return inputs;
}

std::shared_ptr<OutputSpec> StorageCommand::GetOutputSpecInternal()
{
    switch (decl_.result.kind) {
    case ResultDecl::List:
        // List and Single results take the empty structure of the current shape as their
        // prototype; Boolean falls through to the boolean spec.
        return ListOutputSpec(Rows().Empty());
    case ResultDecl::Single:
        return StructOutputSpec(Rows().Empty());
    case ResultDecl::Boolean:
        break;
    }
    return BooleanOutputSpec();
}

void StorageCommand::ExecuteInternal(const InputPtr& in, const OutputPtr& out) { Run(in, out); }

HostActionCommand::HostActionCommand(const char* description, StorageInfoPlacement placement)
    : StorageCommand({description}), placement_(placement)
{
}

void HostActionCommand::Run(const InputPtr&, const OutputPtr& out)
{
    WithStorageInfo(placement_, out, [&](StorageInfoImpl& storage) {
        Act(storage);
        // The root is set to true only after Act returns; when a guarded HostCtlException leaves
        // Act, only the error message remains.
        out->SetRootObject(MetaBool::New(true));
    });
}

HlfsVolumeReport::HlfsVolumeReport(const char* description, const ColumnTable& columns)
    : StorageCommand({.description = description,
                      .readOnly = true,
                      .result = One(columns),
                      .formatter = "simple",
                      .parameters = {HlfsLabelParameter(), HlfsUuidParameter()}})
{
}

void HlfsVolumeReport::Run(const InputPtr& in, const OutputPtr& out)
{
    WithSingleHlfsVolume(in, out, [&](HlFileSystem& volume) {
        // The shape is kept in a local because the row holds a pointer to it, which must stay
        // valid through Fill.
        const RowShape shape = Rows();
        auto row = shape.NewRow();
        Fill(volume, row);
        out->SetRootObject(row.Structure());
    });
}

} // namespace OrvaneCli::StorageCommands
