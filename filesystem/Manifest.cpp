/*
 * Builds the filesystem namespace from the five filesystem command nodes, attaching them under
 * list, rescan, mount, unmount and automount in that order, each created fresh by its factory
 * function.
 */
#include "filesystem/Manifest.h"

namespace OrvaneCli::StorageCommands {

NamespacePtr FilesystemNamespace()
{
    return MakeNamespace("Operations pertaining to filesystems, also known as datastores, on the Zephal host.",
                         {
                             {"list", NewVolumeList()},
                             {"rescan", NewVolumeRescan()},
                             {"mount", NewVolumeMount()},
                             {"unmount", NewVolumeUnmount()},
                             {"automount", NewVolumeAutomount()},
                         });
}

} // namespace OrvaneCli::StorageCommands
