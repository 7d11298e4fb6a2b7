// What is wrong with a file offered as a knowledge base, told from its container's header and
// checksum alone, for the hosts' failure messages: a module that refuses a file says only that
// it did, and a person needs to know whether the file is not a knowledge base at all, was cut
// short in a copy, or was damaged.
#pragma once

#include <optional>
#include <string>

namespace pelmix::hostkit {

// Null when the container is whole (the header's length is there and its checksum matches),
// or when the file cannot be read (that is said elsewhere). Otherwise "PATH: WHAT", WHAT being
// "not a knowledge base (...)", "truncated: N bytes of the M its header gives" or "damaged:
// ...".
std::optional<std::string> KnowledgeBaseFault(const std::string& path);

}  // namespace pelmix::hostkit
