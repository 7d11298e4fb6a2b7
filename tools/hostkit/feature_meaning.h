// What each position of the feature vector means, in the plain words docs/features.md uses:
// what an explanation says beside a feature's name. In mail, "the page" is the message's
// text parts and "the title" its subject.
#pragma once

#include <cstddef>
#include <string>

namespace pelmix::hostkit {

// The meaning of position `index` of the web vector (or of the mail vector, `mail`); empty
// past the end.
std::string FeatureMeaning(std::size_t index, bool mail);

}  // namespace pelmix::hostkit
