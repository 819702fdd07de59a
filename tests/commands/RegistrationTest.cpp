// The plug-in's entry points: where the tree's namespaces go, in which order, and what
// registration does with a tree that is not as it expects.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillets/QuilletException.h"
#include "registration/Registration.h"
#include "support/HostFixture.h"

using Quillets::AutoCli::Namespace;
using Quillets::AutoCli::NamespaceNode;

namespace {

using NodePtr = std::shared_ptr<NamespaceNode>;

// Names come in the order GetChildren yields them, which the later tests treat as registration
// order.
std::vector<std::string> ChildNames(const NodePtr& node)
{
    std::vector<std::string> names;
    for (const auto& [name, child] : node->GetChildren()) {
        names.push_back(name);
    }
    return names;
}

// Every path below `node`, depth first in registration order.
std::vector<std::string> Paths(const NodePtr& node, const std::string& prefix = "")
{
    // Each child's path is listed before the paths beneath it; a storage node holding filesystem
    // with a rescan child gives "filesystem", then "filesystem rescan".
    std::vector<std::string> paths;
    for (const auto& [name, child] : node->GetChildren()) {
        const std::string path = prefix.empty() ? name : prefix + " " + name;
        paths.push_back(path);
        for (const auto& below : Paths(child, path)) {
            paths.push_back(below);
        }
    }
    return paths;
}

NodePtr Child(const NodePtr& node, const std::string& path)
{
    // Walks a space-separated path one name at a time and returns null at the first name that is
    // missing; a doubled space would make it look up an empty name.
    NodePtr current = node;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find(' ', start);
        const std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!current->HasNamespaceNode(name)) {
            return nullptr;
        }
        current = current->GetNamespaceNode(name);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return current;
}

// A namespace that records, for each child attached to it, the child's subtree at that moment.
class RecordingNamespace : public Namespace {
public:
    void RegisterNamespaceNode(NodePtr node, const char* name) override
    {
        // The snapshot is taken before the base call attaches the node, so it shows the child's
        // subtree as it was when handed over; a second attach under the same name overwrites the
        // first snapshot.
        attachedSubtrees[name] = Paths(node);
        Namespace::RegisterNamespaceNode(std::move(node), name);
    }
    std::map<std::string, std::vector<std::string>> attachedSubtrees;
};

NodePtr RootWithStorage()
{
    // A root named "root" holding only an empty storage namespace, the least tree registration
    // accepts.
    auto root = Namespace::New();
    root->SetName("root");
    auto storage = Namespace::New();
    storage->SetName("storage");
    root->RegisterNamespaceNode(storage, "storage");
    return root;
}

class RegistrationTest : public ::testing::Test {
protected:
    // Built anew for each test with all four feature switches on, and kept alive for the whole
    // test.
    TestSupport::ScopedHost host_{R"({"features": {"102": true, "103": true, "104": true, "270": true}})"};
};

TEST_F(RegistrationTest, RootWithoutStorageIsRefusedWithTheRootsName)
{
    // Two root names show that the message quotes the root's own name.
    for (const std::string rootName : {"root", "cli"}) {
        auto root = Namespace::New();
        root->SetName(rootName);
        root->RegisterNamespaceNode(Namespace::New(), "network");
        try {
            AutoCli_RegisterNamespaces(root);
            FAIL() << "no exception";
        } catch (const Quillets::QuilletException& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to find 'storage' namespace in namespace '" + rootName + "'");
        }
        // A refused registration must leave the root as it was, holding only "network".
        EXPECT_EQ(ChildNames(root), std::vector<std::string>{"network"});
    }
}

TEST_F(RegistrationTest, NodesThatAreNotNamespacesAreRefused)
{
    // A `storage` that is a command, and an `internal` that is one.
    auto commandRoot = Namespace::New();
    commandRoot->SetName("root");
    auto rescan = RootWithStorage();
    // A separate tree supplies real command nodes to plant where namespaces are expected.
    FilesystemNfs_RegisterNamespaces(Child(rescan, "storage"));
    // The storage slot now holds the rescan command; only the exception type is checked for this
    // case.
    commandRoot->RegisterNamespaceNode(Child(rescan, "storage filesystem rescan"), "storage");
    EXPECT_THROW(AutoCli_RegisterNamespaces(commandRoot), Quillets::QuilletException);

    auto root = RootWithStorage();
    // The internal slot holds the automount command, and the message names 'internal' inside
    // 'storage'.
    Child(root, "storage")->RegisterNamespaceNode(Child(rescan, "storage filesystem automount"), "internal");
    try {
        AutoCli_RegisterNamespaces(root);
        FAIL() << "no exception";
    } catch (const Quillets::QuilletException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to find 'internal' namespace in namespace 'storage'");
    }
}

TEST_F(RegistrationTest, InternalNamespaceIsCreatedOrReused)
{
    // A fresh one: its place, description and children are in the cli/list-commands and
    // cli/help-format-params-and-dump fixture cases.
    auto fresh = RootWithStorage();
    AutoCli_RegisterNamespaces(fresh);
    // A freshly made internal namespace gets a core child with no children of its own.
    EXPECT_TRUE(Child(fresh, "storage internal core")->GetChildren().empty());

    auto existing = RootWithStorage();
    auto mine = Namespace::New();
    mine->SetDescription("Internal commands of another component.");
    mine->RegisterNamespaceNode(Namespace::New(), "other");
    Child(existing, "storage")->RegisterNamespaceNode(mine, "internal");
    AutoCli_RegisterNamespaces(existing);
    // An existing internal is reused as the same object, keeping its description, and the new
    // children are appended after its own "other".
    EXPECT_EQ(Child(existing, "storage internal"), mine);
    EXPECT_EQ(mine->GetDescription(), "Internal commands of another component.");
    EXPECT_EQ(ChildNames(mine), (std::vector<std::string>{"other", "core", "nmp", "clusteredhdsk"}));
}

TEST_F(RegistrationTest, InternalIsAttachedBeforeItsChildren)
{
    auto storage = std::make_shared<RecordingNamespace>();
    auto recordingRoot = Namespace::New();
    recordingRoot->SetName("root");
    recordingRoot->RegisterNamespaceNode(storage, "storage");
    AutoCli_RegisterNamespaces(recordingRoot);
    // internal's subtree was empty when it was attached, so core, nmp and clusteredhdsk must be
    // added only after the attach.
    EXPECT_TRUE(storage->attachedSubtrees.at("internal").empty());
}

TEST_F(RegistrationTest, PublicNamespacesAreAttachedCompleteAndInOrder)
{
    auto storage = std::make_shared<RecordingNamespace>();
    // Calls the public registration alone, with no internal step, on the recording storage
    // namespace.
    FilesystemNfs_RegisterNamespaces(storage);
    EXPECT_EQ(ChildNames(storage), (std::vector<std::string>{"filesystem", "nfs", "nfs41", "hlfs"}));
    for (const auto& [name, child] : storage->GetChildren()) {
        // A snapshot equal to the current subtree shows each namespace was complete when attached.
        EXPECT_EQ(storage->attachedSubtrees.at(name), Paths(child)) << name << " grew after it was attached";
        // Every public namespace must carry a description.
        EXPECT_FALSE(child->GetDescription().empty()) << name;
    }
}

} // namespace
