#pragma once

// storage internal nmp and storage internal clusteredhdsk: the commands of the area and the
// namespaces they form.

#include "command/Tree.h"

namespace OrvaneCli::StorageCommands {

NodePtr NewBootRestore();
NodePtr NewClusteredHdskGet();
NodePtr NewClusteredHdskSet();

NamespacePtr NmpNamespace();
NamespacePtr ClusteredHdskNamespace();

} // namespace OrvaneCli::StorageCommands
