// A request's target taken apart: the path, and the query's parameters percent-decoded ('+'
// is a space, as forms send it). A broken escape is kept as it stands, as browsers keep it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmix::pelmixd {

class RequestTarget {
 public:
  explicit RequestTarget(std::string_view target);

  const std::string& path() const { return path_; }
  bool Has(std::string_view name) const;
  // The first value of `name`; empty when it is absent.
  std::string Get(std::string_view name) const;
  // The name of the first parameter whose name or value holds a control byte (below 0x20, or
  // 0x7F), or null. The engine reads text up to a NUL, so "paypal.com%00.evil.example" would
  // be looked up as paypal.com and answered as the whole; no parameter has a use for one.
  const std::string* WithControl() const;

 private:
  std::string path_;
  std::vector<std::pair<std::string, std::string>> params_;
};

}  // namespace pelmix::pelmixd
