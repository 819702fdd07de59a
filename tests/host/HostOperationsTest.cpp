// Address texts of the host library. The semantics of the host operations the plug-in relies
// on are fixture cases: filesystem/unmount-persistence, filesystem/try-mount-*,
// filesystem/look-ups, spine/rescan-then-automount and nfs-add/host-keeps-what-was-added.

#include <array>

#include <gtest/gtest.h>

#include "hostctl/Network.h"
#include "hostctl/StorageInfoImpl.h"

namespace {

TEST(HostOperations, IpStringClassification)
{
    const std::pair<const char*, int> cases[] = {
        {"10.0.0.0/8", 1},  {"10.0.0.1/0", 1},   {"10.0.0.1/32", 1},  {"10.0.0.1/33", 0},
        {"10.0.0.1", 2},    {"10.0.0.256", 0},   {"10.0.0", 0},       {"fd00::/64", 3},
        {"::1/128", 3},     {"::1/129", 0},      {"fd00:1:2::9", 4},  {"10.0.0.1/", 0},
        {"10.0.0.1/-1", 0}, {"10.0.0.1/8x", 0},  {"host.example", 0}, {"", 0},
        {"::/0", 3},        {"1.2.3.4/24/8", 0},
    };
    for (const auto& [text, type] : cases)
        EXPECT_EQ(KnxCtl::Network::FirewallRulesetImpl::GetTypeFromIpString(text), type) << text;
    const std::array<std::uint8_t, 6> bytes{0x00, 0x1E, 0x67, 0x0a, 0xff, 0x01};
    EXPECT_EQ(HostCtl::Network::MacAddress(bytes).GetStringAddress(), "00:1e:67:0a:ff:01");
}

} // namespace
