// The service a long-running host judges with, and its replacement on reload. A request takes
// the current service once and keeps it to the end, so a reload never changes the knowledge
// base under a request in flight; the old service goes away with its last request. A new
// knowledge base is swapped in only when the module loaded it and judged a probe page with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/uvo/anti_phishing.h"
#include "tools/hostkit/explanation.h"
#include "tools/hostkit/module_host.h"
#include "tools/hostkit/service_loader.h"

namespace pelmix::servekit {

struct ServingService {
  uvo::Ptr<cf::services::anti_phishing::IAntiPhishingService> service;
  uvo::Ptr<cf::services::anti_phishing::IHttpSessionFactory> web;
  uvo::Ptr<cf::services::anti_phishing::IMailSessionFactory> mail;
  std::string kbPath;
  // The knowledge base's models in-process, to explain verdicts; null when the host does not
  // explain or they could not be read (the service serves all the same, without reasons).
  std::shared_ptr<const hostkit::Explainer> explainer;
  std::int64_t dbstamp = 0;
  std::chrono::system_clock::time_point loadedAt;
};

class ServiceHolder {
 public:
  // `explain`: each load also reads the knowledge base's models in-process, for reasons.
  ServiceHolder(hostkit::ModuleHost& host, std::string kbPath, bool explain = false);

  // Loads the knowledge base file again. On success the new service becomes current;
  // otherwise the current one stays and the failure says why.
  std::optional<hostkit::LoadFailure> Load();

  // Null until the first successful Load().
  std::shared_ptr<const ServingService> Current() const;
  const std::string& KnowledgeBasePath() const { return kbPath_; }

 private:
  hostkit::ModuleHost& host_;
  const std::string kbPath_;
  const bool explain_;
  std::mutex loading_;  // one load at a time
  mutable std::mutex mutex_;
  std::shared_ptr<const ServingService> current_;
};

// The module and the first service of a long-running host. `module` and `kb` name the files;
// empty ones stand for those next to the binary (DefaultModulePath(), DefaultKnowledgeBase()),
// and the paths in use are kept here.
struct ServingHost {
  std::string modulePath;
  std::string kbPath;
  std::unique_ptr<hostkit::ModuleHost> host;
  std::unique_ptr<ServiceHolder> services;
};

// Starts serving as every long-running host starts: the module loaded, a first service on the
// knowledge base, "knowledge base ... loaded" logged. Returns the failure if it could not.
std::optional<hostkit::LoadFailure> StartServing(const std::string& module, const std::string& kb,
                                                 ServingHost& out, bool explain = false);

}  // namespace pelmix::servekit
