/*
 * Describes command results column by column and builds the structures that carry them. A
 * ColumnTable checks its columns once, and then Shape keeps only the columns whose feature switch
 * is on at that moment. The resulting RowShape holds raw pointers into the table's columns, and
 * each Row holds a raw pointer to its RowShape, so the table must outlive every shape and each
 * shape must outlive its rows. Rows are filled by field number, and Expect maps each number to its
 * title and checks its type before the value is written into the MetaStruct.
 */
#include "command/Columns.h"

#include <stdexcept>

namespace OrvaneCli::StorageCommands {

namespace {

// A column with no feature is always present; otherwise the switch is read afresh at every call,
// so two shapes taken at different times can differ.
bool Present(const Column& column) { return !column.options.feature || IsFeatureEnabled(*column.options.feature); }

} // namespace

ColumnTable::ColumnTable(const char* structure, std::vector<Column> columns, bool fieldsHint, const char* header)
    : structure_(structure), columns_(std::move(columns)), fieldsHint_(fieldsHint), header_(header)
{
    // Compares every pair once; for fields 1, 2, 1 the check at i=2, j=0 throws, naming the first
    // and third titles. Without this check IndexOf would only ever find the first column of a
    // repeated number.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (columns_[i].field == columns_[j].field) {
                throw std::logic_error(std::string("columns '") + columns_[j].title + "' and '" + columns_[i].title +
                                       "' of " + structure + " share a field number");
            }
        }
    }
}

RowShape ColumnTable::Shape() const
{
    RowShape shape;
    shape.table_ = this;
    // Declaration order is kept, and switched-off columns are dropped. The titles are copied into
    // strings here so that Expect can hand out references that stay valid as long as the shape
    // does.
    for (const Column& column : columns_) {
        if (Present(column)) {
            shape.columns_.push_back(&column);
            shape.titles_.emplace_back(column.title);
        }
    }
    return shape;
}

void ColumnTable::DeclareHints(CommandSpec& command) const
{
    // The shape is taken now, so the hints reflect the switches at the time of this call.
    const RowShape shape = Shape();
    std::vector<std::string> view;
    std::vector<const Column*> placedLater;
    for (const Column* column : shape.columns_) {
        if (column->options.shown && column->options.shownAfter < 0) {
            view.emplace_back(column->title);
        } else if (column->options.shown) {
            placedLater.push_back(column);
        }
    }
    // Placed columns are inserted in declaration order, each right after its anchor, so later ones
    // with the same anchor come first: view A,B with C after A gives A,C,B, and then D after A
    // gives A,D,C,B. An anchor that is itself placed must be placed earlier in the order.
    for (const Column* column : placedLater) {
        const Column* after = shape.Find(column->options.shownAfter);
        auto anchor = view.begin();
        while (after != nullptr && anchor != view.end() && *anchor != after->title) {
            ++anchor;
        }
        // This also throws when the anchor is switched off, is hidden, or is no field of this
        // table.
        if (after == nullptr || anchor == view.end()) {
            throw std::logic_error(std::string("column '") + column->title + "' is placed after a column not shown");
        }
        view.insert(anchor + 1, column->title);
    }
    if (fieldsHint_) {
        // The value is the titles in view order, for example "name,size".
        command.SetDefaultOutputParameter(std::string("fields:") + structure_, JoinWithCommas(view));
    }
    if (header_ != nullptr) {
        command.SetDefaultOutputParameter(std::string("header:") + structure_, header_);
    }
    // Every present column with a unit gets a hint, whether or not it is shown.
    for (const Column* column : shape.columns_) {
        if (column->options.unit != nullptr) {
            command.SetDefaultOutputParameter(std::string("units:") + structure_ + "." + column->title,
                                              column->options.unit);
        }
    }
}

std::size_t RowShape::IndexOf(int field) const
{
    std::size_t at = 0;
    // Linear search; when the field is absent it returns the count, which callers compare against
    // the size.
    while (at < columns_.size() && columns_[at]->field != field) {
        ++at;
    }
    return at;
}

const Column* RowShape::Find(int field) const
{
    const std::size_t at = IndexOf(field);
    return at < columns_.size() ? columns_[at] : nullptr;
}

std::shared_ptr<MetaStruct> RowShape::Empty() const
{
    // The fields go in shape order with their type's empty value, so every row starts with all its
    // columns set.
    auto structure = MetaStruct::New(table_->Structure());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        // Plain empty values: a value object made here would only be copied and dropped.
        switch (columns_[i]->type) {
        case ColumnType::String:
            structure->SetField(titles_[i], std::string());
            break;
        case ColumnType::Int:
            structure->SetField(titles_[i], 0L);
            break;
        case ColumnType::Bool:
            structure->SetField(titles_[i], false);
            break;
        }
    }
    return structure;
}

// The empty structure serves as the prototype of the list's elements.
std::shared_ptr<MetaList> RowShape::EmptyList() const { return MetaList::New(MetaType::Struct, Empty()); }

// Returns a reference into the shape's titles, which is valid only while the shape lives.
const std::string& Row::Expect(int field, ColumnType type) const
{
    const auto& columns = shape_->columns_;
    const std::size_t at = shape_->IndexOf(field);
    if (at == columns.size()) {
        throw std::logic_error("field " + std::to_string(field) + " is not a column of " + structure_->GetName() +
                               " as the switches are");
    }
    if (columns[at]->type != type) {
        throw std::logic_error(std::string("field '") + columns[at]->title + "' is given a value of another type");
    }
    return shape_->titles_[at];
}

Row& Row::Set(int field, bool value)
{
    // Overwrites the empty value that Empty set for this title.
    structure_->SetField(Expect(field, ColumnType::Bool), value);
    return *this;
}

Row& Row::Set(int field, long value)
{
    structure_->SetField(Expect(field, ColumnType::Int), value);
    return *this;
}

Row& Row::Set(int field, const std::string& value)
{
    structure_->SetField(Expect(field, ColumnType::String), value);
    return *this;
}

} // namespace OrvaneCli::StorageCommands
