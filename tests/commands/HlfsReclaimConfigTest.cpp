// storage hlfs reclaim config set: the method check the front end's value list normally
// makes first. Everything a user can reach is in the hlfs-maint fixture cases.

#include <gtest/gtest.h>

#include "command/Command.h"
#include "hlfs/Manifest.h"
#include "support/Cli.h"
#include "support/HostFixture.h"

using namespace OrvaneCli::StorageCommands;

TEST(HlfsReclaimConfigTest, UnknownMethodWritesNothing)
{
    TestSupport::ScopedHost host(R"({"fileSystems": [{"type": "HLFS", "volumeName": "ds-main"}]})");
    auto in = Input::New();
    in->SetParameter("volume-label", "ds-main");
    in->SetParameter("reclaim-method", "Fixed");
    in->SetParameterInt("reclaim-bandwidth", 1);
    const auto command = std::dynamic_pointer_cast<Quillets::AutoCli::Command>(NewHlfsReclaimConfigSet());
    const auto result = TestSupport::Execute(*command, in);
    EXPECT_EQ(result.errors, std::vector<std::string>{"Unsupported unmap method"});
    EXPECT_EQ(result.root, nullptr);
    EXPECT_TRUE(host.Journal().empty());
}
