#pragma once

// storage nfs and storage nfs41: the commands of the area and the namespaces they form.

#include <string>

#include "command/Tree.h"

namespace OrvaneCli::StorageCommands {

NodePtr NewNfsVolumeAdd();
NodePtr NewNfs41VolumeAdd();
NodePtr NewNfsVolumeRemove();
NodePtr NewNfs41VolumeRemove();
NodePtr NewNfsVolumeList();
NodePtr NewNfs41VolumeList();
NodePtr NewNfsVolumePreunmountEnter();
NodePtr NewNfsVolumePreunmountExit();
NodePtr NewNfsVolumeParamGet();
NodePtr NewNfsVolumeParamSet();
NodePtr NewNfs41VolumeParamGet();
NodePtr NewNfs41VolumeParamSet();
NodePtr NewNfsFirewallAdd();
NodePtr NewNfsFirewallRemove();
NodePtr NewNfsFirewallList();
NodePtr NewNfs41FirewallAdd();
NodePtr NewNfs41FirewallRemove();
NodePtr NewNfs41FirewallList();

NamespacePtr NfsNamespace();
NamespacePtr Nfs41Namespace();

// The texts the NFS lists show for a security flavour and a hardware acceleration state.
const std::string& TranslateSecurity(NetworkFileSystem::SecurityType security);
const char* TranslateQAXI(HostCtl::Storage::QAXIState state);

} // namespace OrvaneCli::StorageCommands
