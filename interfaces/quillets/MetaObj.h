#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quillets::MetaObj {

enum class MetaType { Bool = 0, Int = 1, String = 2, Struct = 3, List = 4 };

// A typed result value. Values made without an argument are "empty": they hold
// the type's default (false, 0, "") until the command fills them.
class MetaObject {
public:
    virtual ~MetaObject();
    virtual MetaType GetType() const = 0;
};

class MetaBool : public MetaObject {
public:
    static std::shared_ptr<MetaBool> New();
    static std::shared_ptr<MetaBool> New(bool value);
    MetaType GetType() const override;
    bool GetValue() const { return value_; }

private:
    bool value_ = false;
};

class MetaInt : public MetaObject {
public:
    static std::shared_ptr<MetaInt> New();
    static std::shared_ptr<MetaInt> New(long value);
    MetaType GetType() const override;
    std::int64_t GetValue() const { return value_; }

private:
    std::int64_t value_ = 0;
};

class MetaString : public MetaObject {
public:
    static std::shared_ptr<MetaString> New();
    static std::shared_ptr<MetaString> New(std::string value);
    MetaType GetType() const override;
    const std::string& GetValue() const { return value_; }

private:
    std::string value_;
};

// A named structure whose fields keep the order in which they were first set.
// Setting an existing field replaces its value in place.
class MetaStruct : public MetaObject {
public:
    static std::shared_ptr<MetaStruct> New(std::string structureName);
    MetaType GetType() const override;

    void SetField(const std::string& field, bool value);
    void SetField(const std::string& field, int value);
    void SetField(const std::string& field, long value);
    void SetField(const std::string& field, const std::string& value);
    void SetField(const std::string& field, const char* value);
    void SetField(const std::string& field, std::shared_ptr<MetaBool> value);
    void SetField(const std::string& field, std::shared_ptr<MetaInt> value);
    void SetField(const std::string& field, std::shared_ptr<MetaString> value);

    const std::string& GetName() const;
    bool HasField(const std::string& field) const;
    // The field's value, or an empty pointer when the structure has no such field.
    std::shared_ptr<MetaObject> GetField(const std::string& field) const;
    // Every field as a title and a value object. Made when first asked for after a change;
    // prefer the look-ups below where many structures are read.
    const std::vector<std::pair<std::string, std::shared_ptr<MetaObject>>>& GetFields() const;

    // A field's text seen in place: used as a pointer to the text, null when there is none.
    class TextRef {
    public:
        TextRef() = default;
        TextRef(std::nullptr_t) {}       // NOLINT(google-explicit-constructor): as a pointer is
        TextRef(const std::string* text) // NOLINT(google-explicit-constructor): as a pointer is
            : text_(text ? std::string_view(*text) : std::string_view()), set_(text != nullptr)
        {
        }
        explicit TextRef(std::string_view text) : text_(text), set_(true) {}
        const std::string_view& operator*() const { return text_; }
        const std::string_view* operator->() const { return &text_; }
        explicit operator bool() const { return set_; }
        friend bool operator==(const TextRef& ref, std::nullptr_t) { return !ref.set_; }

    private:
        std::string_view text_;
        bool set_ = false;
    };

    // A field's value seen in place, without an object being made for it. Its text stays
    // valid until the structure is changed or destroyed.
    struct FieldRef {
        MetaType type = MetaType::String;   // String also for a field that is not there
        bool boolean = false;               // Bool
        std::int64_t number = 0;            // Int
        TextRef text;                       // String; null when the field is not there
        const MetaObject* object = nullptr; // any other kind of value
    };
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t GetFieldCount() const { return count_; }
    const std::string& GetFieldTitle(std::size_t index) const;
    FieldRef GetFieldRef(std::size_t index) const;
    // The position of a field, or npos; `hint` is looked at first (rows of one shape share positions).
    std::size_t FindField(const std::string& field, std::size_t hint = 0) const;

    MetaStruct() = default;
    MetaStruct(const MetaStruct&) = delete;
    MetaStruct& operator=(const MetaStruct&) = delete;
    ~MetaStruct() override;

private:
    // Rows of a large result hold their plain values in one block each: a slot per field
    // (its title, kept once per process, its kind and its value) followed by the field texts.
    // Values given as objects keep their identity.
    struct NameEntry;
    struct Slot;
    using ObjectList = std::vector<std::pair<std::string, std::shared_ptr<MetaObject>>>;

    Slot* Slots() const;
    Slot& SlotFor(const std::string& field);
    void PutText(const std::string& field, std::string_view text);
    void PutObject(const std::string& field, std::shared_ptr<MetaObject> object);
    void Reserve(std::uint32_t slots, std::uint32_t text);

    NameEntry* entry_ = nullptr;
    std::unique_ptr<std::byte[]> block_;
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 0;
    std::uint32_t textSize_ = 0;
    std::uint32_t textCapacity_ = 0;
    mutable std::unique_ptr<ObjectList> objects_; // made by GetFields
};

// A list of structures that all share the prototype's shape.
class MetaList : public MetaObject {
public:
    static std::shared_ptr<MetaList> New(MetaType elementType, std::shared_ptr<MetaStruct> prototype);
    MetaType GetType() const override;

    void Add(std::shared_ptr<MetaStruct> element);
    MetaType GetElementType() const { return elementType_; }
    const std::shared_ptr<MetaStruct>& GetPrototype() const { return prototype_; }
    const std::vector<std::shared_ptr<MetaStruct>>& GetElements() const { return elements_; }

private:
    MetaType elementType_ = MetaType::Struct;
    std::shared_ptr<MetaStruct> prototype_;
    std::vector<std::shared_ptr<MetaStruct>> elements_;
};

} // namespace Quillets::MetaObj
