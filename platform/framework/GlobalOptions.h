#pragma once

#include <string>
#include <vector>

// The global options autocli documents: one table for help, the manual page, completion
// and suggestions, so none of them can leave one out.
namespace Quillets::Cli {

struct GlobalOptionInfo {
    std::string longName;             // "--state"
    std::string shortName;            // "-h", or ""
    std::string value;                // what the value is called ("FILE"), "" for none
    std::vector<std::string> choices; // the only values it takes, when it has a fixed set
    bool fileValue = false;           // the value is a file name
    bool beforePathOnly = true;       // read only before the command path
    std::string description;
};

const std::vector<GlobalOptionInfo>& GlobalOptionTable();

// The host back ends --host takes, each with its one-line description, the default first;
// the front end gives them from its registry before anything reads the table.
struct HostName {
    std::string name;
    std::string description;
};
void SetHostNames(const std::vector<HostName>& hosts);
const std::vector<std::string>& HostNames();
// "sim or linux"
std::string HostNamesText();

} // namespace Quillets::Cli
