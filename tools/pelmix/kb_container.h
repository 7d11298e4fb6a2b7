// What the commands that look inside a knowledge base share: opening a container file through
// the engine's own readers (host file, io adapter, PackedFile), loading it in-process as the
// checkers see it, and wording the failures they raise.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/kb/packed_file.h"
#include "tools/hostkit/service_loader.h"

class WebCheckerV3Data;

namespace pelmix::cli {

// The file could not be opened at all; its message names the path.
class KbFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens and verifies the container at `path`. Raises KbFileError when the file cannot be
// opened, and whatever the engine raises when it is not a sound container.
std::shared_ptr<ap::PackedFile> OpenContainer(const std::string& path);

// The message of an exception raised while reading a container: the engine's own text for
// ap::Error and standard errors; class, source place and description for framework ones.
std::string DescribeFailure(const std::exception& e);

// The same failures in the hosts' vocabulary: a file that cannot be read is
// kKnowledgeBaseUnreadable, anything the engine raises kKnowledgeBaseInvalid.
hostkit::LoadFailure KnowledgeBaseFailure(const std::string& path, const std::exception& e);

// Opens the container of a --kb option.
std::optional<hostkit::LoadFailure> OpenKnowledgeBase(const std::string& path,
                                                      std::shared_ptr<ap::PackedFile>& out);

// Loads the knowledge base at `path` in-process, as the module's checkers get it.
std::optional<hostkit::LoadFailure> LoadKnowledge(const std::string& path,
                                                  std::shared_ptr<const WebCheckerV3Data>& out);

}  // namespace pelmix::cli
