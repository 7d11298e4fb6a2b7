// Work items run on N threads while the caller is still producing them, their texts printed in
// the order the items were added, each as soon as it and every earlier one are done. The
// caller is held back while a window of items is unprinted, so memory stays bounded by the
// items in flight however long the input: a pipe from a live mailbox shows each message's
// line as soon as it is judged.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace pelmix::hostkit {

class OrderedOutput {
 public:
  // Items unprinted at most, per thread.
  static constexpr std::size_t kWindowPerThread = 2;

  OrderedOutput(unsigned threads, std::ostream& out);
  ~OrderedOutput();  // Finish()
  OrderedOutput(const OrderedOutput&) = delete;
  OrderedOutput& operator=(const OrderedOutput&) = delete;

  // Runs `work` on a thread of the pool; its text goes out after every earlier item's.
  void Add(std::function<std::string()> work);
  // An item whose text is known already.
  void AddText(std::string text);
  // Waits for every item and prints what is left; the threads end.
  void Finish();

 private:
  void WaitForRoom(std::unique_lock<std::mutex>& lock);
  // Stores the text of item `sequence` and prints every item now ready at the front.
  void Done(std::size_t sequence, std::string text);
  void Work();

  std::ostream& out_;
  const std::size_t window_;
  std::mutex mutex_;
  std::condition_variable room_, work_;
  std::deque<std::optional<std::string>> pending_;  // from item `printed_` on
  std::size_t printed_ = 0;
  std::deque<std::pair<std::size_t, std::function<std::string()>>> queue_;
  bool finishing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pelmix::hostkit
