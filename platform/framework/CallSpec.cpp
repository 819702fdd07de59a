/*
 * Implements the plain containers that describe a command's call: parameter constraints, parameter
 * specs, input and output specs, and the Input and Output objects a command reads and fills when
 * it runs. Input keeps its values in one map per kind (strings, integers, booleans with flags,
 * string lists). Once Declare has attached an InputSpec, every read first checks that the name is
 * declared and that the requested kind matches its declared type, and throws QuilletException
 * otherwise; before Declare, reads are unchecked. A value that was never set reads as an empty
 * string, 0, false or an empty list.
 */
#include "quillets/CallSpec.h"

#include "framework/Words.h"
#include "quillets/QuilletException.h"

namespace Quillets::CallSpec {

std::shared_ptr<ParameterConstraint> ParameterConstraint::New(ParameterConstraintType type)
{
    auto constraint = std::make_shared<ParameterConstraint>();
    constraint->type_ = type;
    return constraint;
}

// An enum entry without a description pairs the value with an empty string; entries keep the order
// they were added, and duplicates are not rejected here.
void ParameterConstraint::AddStringEnum(const std::string& value) { enum_.emplace_back(value, std::string()); }

void ParameterConstraint::AddStringEnum(const std::string& value, const std::string& description)
{
    enum_.emplace_back(value, description);
}

// Both bounds are stored as given, with no check that min is at most max.
void ParameterConstraint::SetIntRange(long min, long max)
{
    min_ = min;
    max_ = max;
}

std::shared_ptr<ParameterSpec> ParameterSpec::New(const std::string& name, ParameterType type)
{
    auto inputs = std::make_shared<ParameterSpec>();
    inputs->name_ = name;
    inputs->type_ = type;
    return inputs;
}

void ParameterSpec::SetShortName(const std::string& shortName) { shortName_ = shortName; }
void ParameterSpec::SetDescription(const std::string& description) { description_ = description; }
void ParameterSpec::SetRequired(bool required) { required_ = required; }
void ParameterSpec::SetValueKind(const std::string& kind) { valueKind_ = kind; }
void ParameterSpec::SetConstraint(std::shared_ptr<ParameterConstraint> constraint)
{
    constraint_ = std::move(constraint);
}

std::shared_ptr<InputSpec> InputSpec::New() { return std::make_shared<InputSpec>(); }

// Parameters keep the order they were added, and CheckRead walks them in that order, so of two
// parameters with the same name only the first counts.
void InputSpec::AddParameter(std::shared_ptr<ParameterSpec> parameter)
{
    if (!parameter) {
        throw QuilletException("A parameter description must not be empty");
    }
    parameters_.push_back(std::move(parameter));
}

std::shared_ptr<OutputSpec> OutputSpec::New() { return std::make_shared<OutputSpec>(); }

void OutputSpec::SetRootObject(std::shared_ptr<MetaObj::MetaObject> root) { root_ = std::move(root); }

std::shared_ptr<Input> Input::New() { return std::make_shared<Input>(); }

namespace {
// A static empty string, so GetParameter can hand back a reference for a name that was never set
// without the reference dangling.
const std::string kEmpty;

// The return type is the fallback's own const reference type, so the result refers into the map or
// to the fallback itself; the fallback must outlive the caller's use, which is why kEmpty is
// static.
template <typename Map>
auto Lookup(const Map& map, const std::string& name, const typename Map::mapped_type& fallback) -> decltype(fallback)
{
    auto found = map.find(name);
    return found == map.end() ? fallback : found->second;
}
} // namespace

// Until this runs, reads are not checked at all; the command name is used only to word CheckRead's
// messages.
void Input::Declare(std::shared_ptr<const InputSpec> inputs, const std::string& command)
{
    if (!inputs) {
        throw QuilletException("An input must be declared with a parameter description");
    }
    declared_ = std::move(inputs);
    command_ = command;
}

namespace {

// One bit per ParameterType, so the set of types a read accepts is these bits ORed together; this
// assumes each type's value is below the bit width of unsigned.
constexpr unsigned Bit(ParameterType type) { return 1U << static_cast<unsigned>(type); }
// All bits set, so HasParameter passes for a parameter of any declared type and fails only when
// the name is undeclared.
constexpr unsigned kAnyType = ~0U;

const char* TypeName(ParameterType type) { return Cli::WordsFor(type).described; }

} // namespace

// With no declaration this returns at once. Otherwise the first declared parameter with this name
// decides: if its type's bit is not in the mask the read is rejected, naming both the kind read
// and the kind declared; if no parameter has this name, the read is rejected as undeclared.
void Input::CheckRead(const std::string& name, unsigned types, const char* readAs) const
{
    if (!declared_) {
        return;
    }
    // With no command name, messages begin with "A command".
    const std::string who = command_.empty() ? std::string("A command") : "Command '" + command_ + "'";
    for (const auto& parameter : declared_->GetParameters()) {
        if (!parameter || parameter->GetName() != name) {
            continue;
        }
        if ((types & Bit(parameter->GetType())) == 0) {
            throw QuilletException(who + " reads parameter '" + name + "' as " + readAs + ", but declares it as " +
                                   TypeName(parameter->GetType()) + ".");
        }
        return;
    }
    throw QuilletException(who + " reads parameter '" + name + "', which it does not declare.");
}

bool Input::HasParameter(const std::string& name) const
{
    CheckRead(name, kAnyType, "");
    // A name is present if any of the four maps holds it, so a boolean explicitly set to false
    // still counts, and so does a set flag, which lives in bools_.
    return strings_.count(name) != 0 || ints_.count(name) != 0 || bools_.count(name) != 0 || lists_.count(name) != 0;
}

const std::string& Input::GetParameter(const std::string& name) const
{
    CheckRead(name, Bit(ParameterType::String), TypeName(ParameterType::String));
    return Lookup(strings_, name, kEmpty);
}

std::int64_t Input::GetParameterInt(const std::string& name) const
{
    CheckRead(name, Bit(ParameterType::Int), TypeName(ParameterType::Int));
    auto found = ints_.find(name);
    // A missing integer reads as 0, which cannot be told apart from a stored 0; HasParameter tells
    // them apart.
    return found == ints_.end() ? 0 : found->second;
}

bool Input::GetParameterBool(const std::string& name) const
{
    // A parameter declared as Flag can also be read as a boolean, since flags are stored in
    // bools_; the error text still names the boolean type.
    CheckRead(name, Bit(ParameterType::Bool) | Bit(ParameterType::Flag), TypeName(ParameterType::Bool));
    return ReadBool(name);
}

bool Input::ReadBool(const std::string& name) const
{
    auto found = bools_.find(name);
    // Both a missing name and a stored false read as false.
    return found != bools_.end() && found->second;
}

// Flags are kept with the booleans: a flag is a boolean that is only ever set to true.
bool Input::IsFlagSet(const std::string& name) const
{
    // Unlike GetParameterBool, this accepts only parameters declared as Flag.
    CheckRead(name, Bit(ParameterType::Flag), TypeName(ParameterType::Flag));
    return ReadBool(name);
}

void Input::GetParameterList(const std::string& name, std::vector<std::string>& values) const
{
    CheckRead(name, Bit(ParameterType::StringList), TypeName(ParameterType::StringList));
    // Clearing first means a list that was never set yields an empty vector rather than whatever
    // the caller passed in.
    values.clear();
    auto found = lists_.find(name);
    if (found != lists_.end()) {
        values = found->second;
    }
}

// The setters do not check the declaration; each overwrites any earlier value of the same name.
void Input::SetParameter(const std::string& name, const std::string& value) { strings_[name] = value; }
void Input::SetParameterInt(const std::string& name, std::int64_t value) { ints_[name] = value; }
void Input::SetParameterBool(const std::string& name, bool value) { bools_[name] = value; }
// A flag is stored as true in bools_, so both IsFlagSet and GetParameterBool see it.
void Input::SetFlag(const std::string& name) { bools_[name] = true; }
// Each call appends, so repeated values build the list in the order they were given.
void Input::AddParameterListValue(const std::string& name, const std::string& value) { lists_[name].push_back(value); }

std::shared_ptr<Output> Output::New() { return std::make_shared<Output>(); }

// Messages accumulate in the order added; the front end prints them and turns any of them into a
// failing exit code.
void Output::AddErrorMessage(const std::string& message) { errors_.push_back(message); }

void Output::SetRootObject(std::shared_ptr<MetaObj::MetaObject> root) { root_ = std::move(root); }

} // namespace Quillets::CallSpec
