#include "quillets/MetaObj.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace Quillets::MetaObj {

MetaObject::~MetaObject() = default;

namespace {

// A new scalar holding `value`; each class passes its own field, so this one place fills them all.
template <class Meta, class Field, class Value>
std::shared_ptr<Meta> Holding(Field Meta::*field, Value value)
{
    auto object = std::make_shared<Meta>();
    (*object).*field = std::move(value);
    return object;
}

} // namespace

std::shared_ptr<MetaBool> MetaBool::New() { return std::make_shared<MetaBool>(); }
std::shared_ptr<MetaBool> MetaBool::New(bool value) { return Holding(&MetaBool::value_, value); }
MetaType MetaBool::GetType() const { return MetaType::Bool; }

std::shared_ptr<MetaInt> MetaInt::New() { return std::make_shared<MetaInt>(); }
std::shared_ptr<MetaInt> MetaInt::New(long value) { return Holding(&MetaInt::value_, value); }
MetaType MetaInt::GetType() const { return MetaType::Int; }

std::shared_ptr<MetaString> MetaString::New() { return std::make_shared<MetaString>(); }
std::shared_ptr<MetaString> MetaString::New(std::string value)
{
    return Holding(&MetaString::value_, std::move(value));
}
MetaType MetaString::GetType() const { return MetaType::String; }

// Structure names and field titles, each kept once for the life of the process (the table
// is never torn down, so structures may be read until the very end). A structure name also
// remembers the shape its structures grew to (how many fields, which titles in which order)
// and how much text the last one held, so the next one reserves room at once and finds its
// titles without a look-up. The last one's text, not the most ever: one long text must not
// make every later structure reserve as much.
struct MetaStruct::NameEntry {
    static constexpr std::size_t kRemembered = 16;
    std::atomic<const std::string*> name{nullptr};
    std::atomic<std::uint32_t> fieldCount{0};
    std::atomic<std::uint32_t> textSize{0};
    std::atomic<const std::string*> titles[kRemembered] = {};
};

// A field: its interned title with its kind in the low bits, and its value: a boolean, a
// number, where its text lies in the block (offset and length), or a given object.
struct MetaStruct::Slot {
    enum Kind : std::uint8_t { Bool = 0, Int = 1, Text = 2, Object = 3 };
    const char* titleAndKind; // the title's address, the kind added: it lies within the title
    std::uint64_t value;

    Kind GetKind() const { return static_cast<Kind>(reinterpret_cast<std::uintptr_t>(titleAndKind) & 3U); }
    const std::string& Title() const { return *reinterpret_cast<const std::string*>(titleAndKind - GetKind()); }
    void SetKind(Kind kind) { titleAndKind = titleAndKind - GetKind() + kind; }
    std::shared_ptr<MetaObject>* Held() const { return std::bit_cast<std::shared_ptr<MetaObject>*>(value); }
};

namespace {

static_assert(alignof(std::string) >= 4, "a title's address leaves room for the kind");

struct NameTable {
    std::mutex lock;
    std::unordered_map<std::string, void*> entries; // each a structure name's entry
};

NameTable& Names()
{
    static NameTable* table = new NameTable;
    return *table;
}

template <typename Entry>
std::pair<const std::string*, Entry*> Intern(const std::string& text)
{
    auto& table = Names();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.entries.find(text);
    if (found == table.entries.end()) {
        found = table.entries.emplace(text, new Entry).first;
    }
    return {&found->first, static_cast<Entry*>(found->second)};
}

void Raise(std::atomic<std::uint32_t>& remembered, std::uint32_t value)
{
    if (remembered.load(std::memory_order_relaxed) < value) {
        remembered.store(value, std::memory_order_relaxed);
    }
}

} // namespace

// The parameter's type is the published interface's.
std::shared_ptr<MetaStruct> MetaStruct::New(std::string structureName) // NOLINT(performance-unnecessary-value-param)
{
    // Rows of one result come one after another: their name is looked up once.
    thread_local std::string lastName;
    thread_local NameEntry* lastEntry = nullptr;
    if (!lastEntry || structureName != lastName) {
        const auto [name, entry] = Intern<NameEntry>(structureName);
        entry->name.store(name, std::memory_order_relaxed);
        lastName = structureName;
        lastEntry = entry;
    }
    auto object = std::make_shared<MetaStruct>();
    NameEntry* entry = lastEntry;
    object->entry_ = entry;
    object->Reserve(entry->fieldCount.load(std::memory_order_relaxed), entry->textSize.load(std::memory_order_relaxed));
    return object;
}

MetaStruct::~MetaStruct()
{
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (Slots()[i].GetKind() == Slot::Object) {
            delete Slots()[i].Held();
        }
    }
}

MetaType MetaStruct::GetType() const { return MetaType::Struct; }

const std::string& MetaStruct::GetName() const { return *entry_->name.load(std::memory_order_relaxed); }

MetaStruct::Slot* MetaStruct::Slots() const { return reinterpret_cast<Slot*>(block_.get()); }

// Makes room for `slots` fields and `text` bytes of text; what is held moves to the new block.
void MetaStruct::Reserve(std::uint32_t slots, std::uint32_t text)
{
    if (slots <= capacity_ && text <= textCapacity_) {
        return;
    }
    slots = std::max(slots, capacity_);
    text = std::max(text, textCapacity_);
    auto block = std::make_unique_for_overwrite<std::byte[]>(std::size_t{slots} * sizeof(Slot) + text);
    if (block_) {
        std::copy_n(block_.get(), std::size_t{count_} * sizeof(Slot), block.get());
        std::copy_n(block_.get() + std::size_t{capacity_} * sizeof(Slot), textSize_,
                    block.get() + std::size_t{slots} * sizeof(Slot));
    }
    block_ = std::move(block);
    capacity_ = slots;
    textCapacity_ = text;
}

// The slot of `field`, made (holding false) when the structure has no such field yet.
MetaStruct::Slot& MetaStruct::SlotFor(const std::string& field)
{
    objects_.reset();
    const std::size_t at = FindField(field, count_);
    if (at != npos) {
        Slot& slot = Slots()[at];
        if (slot.GetKind() == Slot::Object) {
            delete slot.Held();
            slot.SetKind(Slot::Bool);
        }
        return slot;
    }
    const std::string* title = nullptr;
    if (entry_ && count_ < NameEntry::kRemembered) {
        title = entry_->titles[count_].load(std::memory_order_relaxed);
    }
    if (!title || *title != field) {
        title = Intern<NameEntry>(field).first;
        if (entry_ && count_ < NameEntry::kRemembered) {
            entry_->titles[count_].store(title, std::memory_order_relaxed);
        }
    }
    if (count_ == capacity_) {
        Reserve(std::max<std::uint32_t>(4, capacity_ * 2), textCapacity_);
    }
    Slot& slot = Slots()[count_++];
    slot = Slot{reinterpret_cast<const char*>(title), 0};
    if (entry_) {
        Raise(entry_->fieldCount, count_);
    }
    return slot;
}

// A text replacing another leaves the old bytes unused: fields are rarely set twice.
void MetaStruct::PutText(const std::string& field, std::string_view text)
{
    if (text.size() > std::size_t{0xffffffffU} - textSize_) {
        throw std::length_error("field text too long");
    }
    Slot* slot = &SlotFor(field);
    const std::size_t index = static_cast<std::size_t>(slot - Slots());
    if (textSize_ + text.size() > textCapacity_) {
        Reserve(capacity_, std::max<std::uint32_t>(textSize_ + static_cast<std::uint32_t>(text.size()),
                                                   textCapacity_ + textCapacity_ / 2));
        slot = &Slots()[index];
    }
    if (!text.empty()) {
        std::memcpy(block_.get() + std::size_t{capacity_} * sizeof(Slot) + textSize_, text.data(), text.size());
    }
    slot->SetKind(Slot::Text);
    slot->value = (std::uint64_t{textSize_} << 32) | text.size();
    textSize_ += static_cast<std::uint32_t>(text.size());
    if (entry_) {
        entry_->textSize.store(textSize_, std::memory_order_relaxed);
    }
}

void MetaStruct::PutObject(const std::string& field, std::shared_ptr<MetaObject> object)
{
    Slot& slot = SlotFor(field);
    slot.value = std::bit_cast<std::uint64_t>(new std::shared_ptr<MetaObject>(std::move(object)));
    slot.SetKind(Slot::Object);
}

void MetaStruct::SetField(const std::string& field, bool value)
{
    Slot& slot = SlotFor(field);
    slot.SetKind(Slot::Bool);
    slot.value = value ? 1 : 0;
}
void MetaStruct::SetField(const std::string& field, int value) { SetField(field, long{value}); }
void MetaStruct::SetField(const std::string& field, long value)
{
    Slot& slot = SlotFor(field);
    slot.SetKind(Slot::Int);
    slot.value = static_cast<std::uint64_t>(value);
}
void MetaStruct::SetField(const std::string& field, const std::string& value) { PutText(field, value); }
void MetaStruct::SetField(const std::string& field, const char* value)
{
    PutText(field, value ? std::string_view(value) : std::string_view());
}
// A null value keeps the field's shape: it becomes the empty value of its kind. A value that
// nobody else holds cannot be told from a copy (values never change): it is kept in place.
void MetaStruct::SetField(const std::string& field, std::shared_ptr<MetaBool> value)
{
    if (value && value.use_count() > 1) {
        PutObject(field, std::move(value));
    } else {
        SetField(field, value && value->GetValue());
    }
}
void MetaStruct::SetField(const std::string& field, std::shared_ptr<MetaInt> value)
{
    if (value && value.use_count() > 1) {
        PutObject(field, std::move(value));
    } else {
        SetField(field, value ? static_cast<long>(value->GetValue()) : 0L);
    }
}
void MetaStruct::SetField(const std::string& field, std::shared_ptr<MetaString> value)
{
    if (value && value.use_count() > 1) {
        PutObject(field, std::move(value));
    } else {
        PutText(field, value ? std::string_view(value->GetValue()) : std::string_view());
    }
}

const std::string& MetaStruct::GetFieldTitle(std::size_t index) const { return Slots()[index].Title(); }

std::size_t MetaStruct::FindField(const std::string& field, std::size_t hint) const
{
    if (hint < count_ && Slots()[hint].Title() == field) {
        return hint;
    }
    for (std::size_t i = 0; i < count_; ++i) {
        if (Slots()[i].Title() == field) {
            return i;
        }
    }
    return npos;
}

bool MetaStruct::HasField(const std::string& field) const { return FindField(field) != npos; }

MetaStruct::FieldRef MetaStruct::GetFieldRef(std::size_t index) const
{
    FieldRef ref;
    const Slot& slot = Slots()[index];
    switch (slot.GetKind()) {
    case Slot::Bool:
        ref.type = MetaType::Bool;
        ref.boolean = slot.value != 0;
        break;
    case Slot::Int:
        ref.type = MetaType::Int;
        ref.number = static_cast<std::int64_t>(slot.value);
        break;
    case Slot::Text:
        ref.text = TextRef(std::string_view(reinterpret_cast<const char*>(block_.get()) +
                                                std::size_t{capacity_} * sizeof(Slot) + (slot.value >> 32),
                                            slot.value & 0xffffffffU));
        break;
    case Slot::Object: {
        const MetaObject* object = slot.Held()->get();
        ref.type = object->GetType();
        if (ref.type == MetaType::Bool) {
            ref.boolean = static_cast<const MetaBool*>(object)->GetValue();
        } else if (ref.type == MetaType::Int) {
            ref.number = static_cast<const MetaInt*>(object)->GetValue();
        } else if (ref.type == MetaType::String) {
            ref.text = &static_cast<const MetaString*>(object)->GetValue();
        } else {
            ref.object = object;
        }
        break;
    }
    }
    return ref;
}

std::shared_ptr<MetaObject> MetaStruct::GetField(const std::string& field) const
{
    const std::size_t index = FindField(field);
    if (index == npos) {
        return nullptr;
    }
    return GetFields()[index].second;
}

const std::vector<std::pair<std::string, std::shared_ptr<MetaObject>>>& MetaStruct::GetFields() const
{
    if (!objects_) {
        auto objects = std::make_unique<ObjectList>();
        objects->reserve(count_);
        for (std::uint32_t i = 0; i < count_; ++i) {
            const Slot& slot = Slots()[i];
            std::shared_ptr<MetaObject> object;
            if (slot.GetKind() == Slot::Object) {
                object = *slot.Held();
            } else {
                const FieldRef ref = GetFieldRef(i);
                if (ref.type == MetaType::Bool) {
                    object = MetaBool::New(ref.boolean);
                } else if (ref.type == MetaType::Int) {
                    object = MetaInt::New(static_cast<long>(ref.number));
                } else {
                    object = MetaString::New(std::string(*ref.text));
                }
            }
            objects->emplace_back(slot.Title(), std::move(object));
        }
        objects_ = std::move(objects);
    }
    return *objects_;
}

std::shared_ptr<MetaList> MetaList::New(MetaType elementType, std::shared_ptr<MetaStruct> prototype)
{
    auto object = std::make_shared<MetaList>();
    object->elementType_ = elementType;
    object->prototype_ = std::move(prototype);
    return object;
}

MetaType MetaList::GetType() const { return MetaType::List; }

void MetaList::Add(std::shared_ptr<MetaStruct> element)
{
    if (element) {
        elements_.push_back(std::move(element));
    }
}

} // namespace Quillets::MetaObj
