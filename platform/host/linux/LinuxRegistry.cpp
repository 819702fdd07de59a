/*
 * Keeps the registered volumes as a JSON document {"volumes": [...]} in the registry folder, read
 * and written through a HostStore::FileStore. Load reads the file without a lock, and Parse and
 * FromJson check it strictly, rejecting unknown keys and wrong types with the file's path in the
 * message. Update takes the lock, reloads the file, lets the caller edit the list and saves the
 * whole list back through the store. LockIfThere makes nothing when the folder is absent.
 */
#include "LinuxRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "host/FileStore.h"

namespace HostLinux {

namespace {

std::string Errno() { return std::strerror(errno); }

// Throws when `ok` is false and otherwise returns `what`; callers use it in a comma expression so
// the type check runs before the value is read.
const char* Expect(const nlohmann::json& value, const char* what, bool ok)
{
    if (!ok)
        throw std::runtime_error(std::string("'") + what + "' has the wrong type");
    (void)value;
    return what;
}

RegisteredVolume FromJson(const nlohmann::json& item)
{
    if (!item.is_object())
        throw std::runtime_error("a volume is not an object");
    RegisteredVolume v;
    // Keys may come in any order; a missing key keeps RegisteredVolume's default and an unknown
    // one throws.
    for (const auto& [key, value] : item.items()) {
        if (key == "name")
            Expect(value, "name", value.is_string()), v.name = value.get<std::string>();
        else if (key == "version") {
            // Only the strings "3" and "4.1" are accepted, and v41 is true just for "4.1".
            Expect(value, "version", value.is_string() && (value == "3" || value == "4.1"));
            v.v41 = value == "4.1";
        } else if (key == "hosts") {
            Expect(value, "hosts", value.is_array());
            for (const auto& host : value)
                Expect(host, "hosts", host.is_string()), v.hosts.push_back(host.get<std::string>());
        } else if (key == "share")
            Expect(value, "share", value.is_string()), v.share = value.get<std::string>();
        else if (key == "readOnly")
            Expect(value, "readOnly", value.is_boolean()), v.readOnly = value.get<bool>();
        else if (key == "connections")
            Expect(value, "connections", value.is_number_integer()), v.connections = value.get<std::int64_t>();
        else if (key == "security")
            Expect(value, "security", value.is_number_integer()), v.security = value.get<int>();
        else if (key == "explicitlyUnmounted")
            Expect(value, "explicitlyUnmounted", value.is_boolean()), v.explicitlyUnmounted = value.get<bool>();
        else
            throw std::runtime_error("unknown key '" + key + "'");
    }
    // Checked after the loop, so a missing "name" fails here as an empty name.
    if (!IsUsableVolumeName(v.name))
        throw std::runtime_error("a volume has no usable name");
    return v;
}

nlohmann::ordered_json ToJson(const RegisteredVolume& v)
{
    // ordered_json keeps this key order in the saved file, and the version is written as the same
    // text FromJson accepts.
    return {{"name", v.name},         {"version", v.v41 ? "4.1" : "3"},
            {"hosts", v.hosts},       {"share", v.share},
            {"readOnly", v.readOnly}, {"connections", v.connections},
            {"security", v.security}, {"explicitlyUnmounted", v.explicitlyUnmounted}};
}

// Reads the whole of an open file.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read cut short by a signal is retried; any other error throws with errno's text, and 0
        // marks the end of the file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(Errno());
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::vector<RegisteredVolume> Parse(const std::string& text, const std::string& file)
{
    std::vector<RegisteredVolume> result;
    try {
        // nlohmann's parse errors and the checks below both come out as runtime_error prefixed
        // with the file's path.
        const auto doc = nlohmann::json::parse(text);
        if (!doc.is_object())
            throw std::runtime_error("the document is not an object");
        for (const auto& [key, value] : doc.items()) {
            // "volumes" is the only key allowed; an empty object {} gives an empty list.
            if (key != "volumes")
                throw std::runtime_error("unknown key '" + key + "'");
            if (!value.is_array())
                throw std::runtime_error("'volumes' is not an array");
            for (const auto& item : value)
                result.push_back(FromJson(item));
        }
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("Invalid registry file '" + file + "': " + e.what());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("Invalid registry file '" + file + "': " + e.what());
    }
    return result;
}

} // namespace

bool IsUsableVolumeName(const std::string& name)
{
    // Rejects "", ".", "..", names with "/" such as "a/b", an embedded NUL and anything over 255
    // bytes, so a usable name is a single entry under volumes.
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string Registry::DefaultFolder()
{
    // An unset or empty variable falls back to the default folder.
    if (const char* dir = std::getenv("AUTOCLI_LINUX_DIR"); dir && *dir) {
        std::string folder = dir;
        if (folder.front() != '/')
            throw std::runtime_error("AUTOCLI_LINUX_DIR must name an absolute folder, not '" + folder + "'");
        // Trailing slashes are dropped but a lone "/" is kept: "/srv/x//" gives "/srv/x".
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    return "/var/lib/autocli";
}

Registry::Registry(std::string folder)
    : folder_(std::move(folder)), store_(std::make_unique<HostStore::FileStore>(
                                      HostStore::StoreOptions{"Registry file", FilePath(), FilePath(), 0755, true}))
{
}

Registry::~Registry() = default;

std::vector<RegisteredVolume> Registry::Load() const
{
    // No folder means nothing was ever registered: the list is empty and nothing is created.
    if (!store_->OpenFolder())
        return {};
    HostStore::Fd fd(store_->OpenForReading());
    if (fd.Get() < 0) {
        // A missing file also reads as an empty registry; any other open error throws.
        if (errno == ENOENT)
            return {};
        throw std::runtime_error("Cannot read registry file '" + FilePath() + "': " + Errno());
    }
    struct stat st {};
    // A folder, device or other non-regular file is refused before anything is read.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error("Registry file '" + FilePath() + "' is not a regular file");
    std::string text;
    try {
        text = ReadAll(fd.Get());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("Cannot read registry file '" + FilePath() + "': " + e.what());
    }
    return Parse(text, FilePath());
}

void Registry::Lock() { store_->Lock(0600); }

bool Registry::LockIfThere()
{
    if (!store_->OpenFolder())
        return false;
    // Reached only after OpenFolder found the folder.
    Lock();
    return true;
}

void Registry::Update(const std::function<void(std::vector<RegisteredVolume>&)>& change)
{
    // The lock comes before the fresh Load, so no other Update can save between this read and this
    // save.
    Lock();
    std::vector<RegisteredVolume> volumes = Load();
    change(volumes);
    // The document is rebuilt from the edited list alone; an empty list is saved as {"volumes":
    // []}.
    nlohmann::ordered_json doc = {{"volumes", nlohmann::ordered_json::array()}};
    for (const auto& v : volumes)
        doc["volumes"].push_back(ToJson(v));
    // Two-space indentation and a closing newline.
    const std::string text = doc.dump(2) + "\n";
    try {
        store_->Save(
            [&](int fd) {
                // A short or failed write throws with errno's text; 0644 is handed to Save with
                // the writer.
                if (!HostStore::WriteAll(fd, text.data(), text.size()))
                    throw std::runtime_error(Errno());
            },
            0644);
    } catch (const std::exception& e) {
        // Any failure, the store's own included, is rethrown with the registry file's path.
        throw std::runtime_error("Cannot save registry file '" + FilePath() + "': " + e.what());
    }
}

} // namespace HostLinux
