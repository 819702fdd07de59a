/*
 * Builds two namespaces: the NMP one, whose "boot" child holds "restore", and the clustered HDSK
 * one, holding "get" and "set". Each call makes new command nodes.
 */
#include "internal/Manifest.h"

namespace OrvaneCli::StorageCommands {

NamespacePtr NmpNamespace()
{
    return MakeNamespace("Orvane Native Multipath Plugin (NMP). This is the Orvane default implementation of the "
                         "Pluggable Storage Architecture.",
                         {{"boot", MakeNamespace("Operations pertaining to the boot time configuration of the NMP "
                                                 "plugin.",
                                                 {{"restore", NewBootRestore()}})}});
}

NamespacePtr ClusteredHdskNamespace()
{
    return MakeNamespace("Manage clustered HDSK support.",
                         {{"get", NewClusteredHdskGet()}, {"set", NewClusteredHdskSet()}});
}

} // namespace OrvaneCli::StorageCommands
