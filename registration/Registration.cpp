/*
 * Builds the storage command tree by attaching namespaces beneath a root that already holds a
 * "storage" namespace. The exported AutoCli_RegisterNamespaces entry only forwards to
 * Core_RegisterInternalNamespaces. That function finds "storage", reuses or creates its "internal"
 * child, then attaches "core", "nmp" and "clusteredhdsk" under it.
 * FilesystemNfs_RegisterNamespaces separately attaches "filesystem", "nfs", "nfs41" and "hlfs"
 * under whatever parent it is given. FindNamespace throws QuilletException whenever an expected
 * child is absent or is not a Namespace.
 */
#include "registration/Registration.h"

#include "command/Tree.h"
#include "filesystem/Manifest.h"
#include "hlfs/Manifest.h"
#include "internal/Manifest.h"
#include "nfs/Manifest.h"

using Quillets::QuilletException;
using Quillets::AutoCli::Namespace;
using Quillets::AutoCli::NamespaceNode;
using namespace OrvaneCli::StorageCommands;

namespace {

// The namespace `name` under `parent`; anything else there is a broken tree.
NamespacePtr FindNamespace(const NodePtr& parent, const char* name)
{
    // Both failure cases throw this same exception, so the message always names the wanted child
    // and the parent it was looked for in.
    auto missing = [&] {
        return QuilletException(HostCtl::Misc::StrPrintf("Unable to find '%s' namespace in namespace '%s'", name,
                                                         parent->GetName().c_str()));
    };
    if (!parent->HasNamespaceNode(name)) {
        throw missing();
    }
    // A child that exists but is another kind of node, such as a command, casts to null and is
    // reported as missing.
    auto ns = std::dynamic_pointer_cast<Namespace>(parent->GetNamespaceNode(name));
    if (!ns) {
        throw missing();
    }
    return ns;
}

} // namespace

extern "C" {

// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported signature is fixed
void AutoCli_RegisterNamespaces(std::shared_ptr<NamespaceNode> root) { Core_RegisterInternalNamespaces(root); }

// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported signature is fixed
void Core_RegisterInternalNamespaces(std::shared_ptr<NamespaceNode> root)
{
    const NamespacePtr storage = FindNamespace(root, "storage");
    NamespacePtr internal;
    // An "internal" namespace that is already present is reused, so its existing children stay and
    // no second node is attached under the same name.
    if (storage->HasNamespaceNode("internal")) {
        internal = FindNamespace(storage, "internal");
    } else {
        internal = MakeNamespace("Orvane internal storage commands.");
        Attach(storage, "internal", internal);
    }
    Attach(internal, "core", MakeNamespace("Orvane core storage commands. No operations are currently internal only."));
    // The nmp and clusteredhdsk namespaces hang under "internal", not directly under "storage".
    Nmp_RegisterInternalNamespaces(internal);
    ClusteredHdsk_RegisterInternalNamespace(internal);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported signature is fixed
void Nmp_RegisterInternalNamespaces(std::shared_ptr<NamespaceNode> parent) { Attach(parent, "nmp", NmpNamespace()); }

// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported signature is fixed
void ClusteredHdsk_RegisterInternalNamespace(std::shared_ptr<NamespaceNode> parent)
{
    Attach(parent, "clusteredhdsk", ClusteredHdskNamespace());
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported signature is fixed
void FilesystemNfs_RegisterNamespaces(std::shared_ptr<NamespaceNode> parent)
{
    Attach(parent, "filesystem", FilesystemNamespace());
    Attach(parent, "nfs", NfsNamespace());
    Attach(parent, "nfs41", Nfs41Namespace());
    Attach(parent, "hlfs", HlfsNamespace());
}

} // extern "C"
