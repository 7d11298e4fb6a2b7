/*
 * Opens knowledge-base containers and loads them in-process, turning any exception raised along
 * the way into a hostkit::LoadFailure. OpenKnowledgeBase and LoadKnowledge both catch
 * std::exception and pass it to KnowledgeBaseFailure, which sorts it: a KbFileError (the file
 * would not open) becomes unreadable; otherwise a fault found by hostkit::KnowledgeBaseFault is
 * preferred, and only then DescribeFailure's text. Both return nullopt on success and assign `out`
 * only then.
 */
#include "tools/pelmix/kb_container.h"

#include "engine/kb/kb_loader.h"
#include "framework/uvo/exception.h"
#include "framework/uvo/text.h"
#include "host/stream.h"
#include "internal/helpers/io_adapters/antiphishing_io_adapter.h"
#include "tools/hostkit/kb_file_check.h"

namespace pelmix::cli {

std::shared_ptr<ap::PackedFile> OpenContainer(const std::string& path) {
  std::string error;
  const auto file = host::FileStream::Open(path, &error);
  // Throwing this type keeps "cannot open" apart from "not a sound container":
  // KnowledgeBaseFailure recognises it and reports the file as unreadable.
  if (!file) throw KbFileError(error);
  return std::make_shared<ap::PackedFile>(
      std::make_shared<cf::adapters::AntiphishingIOAdapter>(file.Get()));
}

std::string DescribeFailure(const std::exception& e) {
  // Framework exceptions add their source place and description, e.g. what() "bad header" thrown
  // at x.cpp:40 with description "crc" gives "bad header at x.cpp:40: crc".
  if (const auto* framework = dynamic_cast<const uvo::Exception*>(&e)) {
    std::string text = std::string(e.what()) + " at " + framework->File() + ":" +
                       std::to_string(framework->Line());
    const std::string description = uvo::ToUtf8(framework->Description());
    if (!description.empty()) text += ": " + description;
    return text;
  }
  return e.what();
}

hostkit::LoadFailure KnowledgeBaseFailure(const std::string& path, const std::exception& e) {
  if (dynamic_cast<const KbFileError*>(&e) != nullptr) {
    return {hostkit::LoadFailureKind::kKnowledgeBaseUnreadable,
            "the knowledge base cannot be read: " + std::string(e.what()),
            {}};
  }
  // When the file check finds a fault, its wording replaces the exception's.
  if (std::optional<std::string> fault = hostkit::KnowledgeBaseFault(path)) {
    return hostkit::InvalidKnowledgeBase(*fault);
  }
  return {hostkit::LoadFailureKind::kKnowledgeBaseInvalid,
          "cannot load " + path + ": " + DescribeFailure(e),
          {}};
}

std::optional<hostkit::LoadFailure> OpenKnowledgeBase(const std::string& path,
                                                      std::shared_ptr<ap::PackedFile>& out) {
  try {
    out = OpenContainer(path);
  } catch (const std::exception& e) {
    return KnowledgeBaseFailure(path, e);
  }
  return std::nullopt;
}

std::optional<hostkit::LoadFailure> LoadKnowledge(const std::string& path,
                                                  std::shared_ptr<const WebCheckerV3Data>& out) {
  try {
    std::string error;
    const auto file = host::FileStream::Open(path, &error);
    if (!file) throw KbFileError(error);
    // Built in a local and moved into `out` only after loading finishes, so a failed load leaves
    // `out` as it was.
    auto knowledge = std::make_shared<WebCheckerV3Data>();
    loaders_misc::load(*knowledge,
                       std::make_shared<cf::adapters::AntiphishingIOAdapter>(file.Get()));
    out = std::move(knowledge);
  } catch (const std::exception& e) {
    return KnowledgeBaseFailure(path, e);
  }
  return std::nullopt;
}

}  // namespace pelmix::cli
