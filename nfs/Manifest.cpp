/*
 * Assembles the storage nfs and storage nfs41 trees from one VersionTree layout. Each version
 * supplies a description, its add, remove and list commands, an optional preunmount namespace, and
 * param and firewall namespaces built by the two helpers. VersionNamespace then places these under
 * the same fixed child names for both versions. Only the NFS tree is ever given a preunmount
 * namespace, and only while the NasPreUnmount feature is enabled.
 */
#include "nfs/Manifest.h"

namespace OrvaneCli::StorageCommands {

namespace {

// Both versions have a parameter namespace and a firewall namespace of the same shape.
NamespacePtr ParamNamespace(const char* description, NodePtr get, NodePtr set)
{
    return MakeNamespace(description, {{"get", std::move(get)}, {"set", std::move(set)}});
}

NamespacePtr FirewallNamespace(const char* description, NodePtr add, NodePtr remove, NodePtr list)
{
    return MakeNamespace(description,
                         {{"add", std::move(add)}, {"remove", std::move(remove)}, {"list", std::move(list)}});
}

NamespacePtr PreunmountStateNamespace()
{
    // Returning null instead of an empty namespace keeps "preunmountstate" out of the tree
    // entirely when the feature is off.
    if (!IsFeatureEnabled(Feature::NasPreUnmount)) {
        return nullptr;
    }
    return MakeNamespace("Enter or exit preunmount state.",
                         {{"enter", NewNfsVolumePreunmountEnter()}, {"exit", NewNfsVolumePreunmountExit()}});
}

// What storage nfs and storage nfs41 are made of; both versions share one layout.
struct VersionTree {
    const char* description;
    NodePtr add, remove, list;
    NamespacePtr preunmountState; // NAS only; an empty one is left out
    NamespacePtr param, firewall;
};

// The child names are identical for both versions; only the nodes passed in differ.
NamespacePtr VersionNamespace(const VersionTree& tree)
{
    return MakeNamespace(tree.description, {{"add", tree.add},
                                            {"remove", tree.remove},
                                            {"list", tree.list},
                                            {"preunmountstate", tree.preunmountState},
                                            {"param", tree.param},
                                            {"firewall", tree.firewall}});
}

} // namespace

// The feature check runs on every call, so each tree built reflects the feature state at the
// moment it is built.
NamespacePtr NfsNamespace()
{
    return VersionNamespace({"Operations to create, manage, and remove Network Attached Storage filesystems.",
                             NewNfsVolumeAdd(), NewNfsVolumeRemove(), NewNfsVolumeList(), PreunmountStateNamespace(),
                             ParamNamespace("Operations on volume parameters of NAS filesystems.",
                                            NewNfsVolumeParamGet(), NewNfsVolumeParamSet()),
                             FirewallNamespace("Operations on IP/Mask of nfsClient firewall ruleset",
                                               NewNfsFirewallAdd(), NewNfsFirewallRemove(), NewNfsFirewallList())});
}

NamespacePtr Nfs41Namespace()
{
    // VersionTree is filled by position, so the arguments must follow the field order. The nullptr
    // sits in the preunmountState slot, which means NFS v4.1 never has that child.
    return VersionNamespace(
        {"Operations to create, manage, and remove NFS v4.1 filesystems.", NewNfs41VolumeAdd(), NewNfs41VolumeRemove(),
         NewNfs41VolumeList(), nullptr,
         ParamNamespace("Operations on volume parameters of NFS v4.1 filesystems.", NewNfs41VolumeParamGet(),
                        NewNfs41VolumeParamSet()),
         FirewallNamespace("Operations on IP/Mask of nfs41Client firewall ruleset", NewNfs41FirewallAdd(),
                           NewNfs41FirewallRemove(), NewNfs41FirewallList())});
}

} // namespace OrvaneCli::StorageCommands
