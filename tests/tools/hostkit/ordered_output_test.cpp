// Items printed in the order they were added whatever order their work ends in, and a caller
// held back while a window of items is unprinted.
#include "tools/hostkit/ordered_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>

namespace {

using pelmix::hostkit::OrderedOutput;

// Counts the lines written through it (unbuffered: every byte comes to overflow).
class LineCounter : public std::streambuf {
 public:
  std::atomic<long> lines{0};

 protected:
  int overflow(int c) override {
    if (c == '\n') ++lines;
    return c;
  }
};

TEST(OrderedOutput, PrintsInTheOrderAddedWhateverTheWorkTakes) {
  for (const unsigned threads : {1u, 3u, 8u}) {
    std::ostringstream out;
    std::string want;
    {
      OrderedOutput output(threads, out);
      std::mt19937 rng(threads);
      for (int i = 0; i < 200; ++i) {
        const std::string text = "item " + std::to_string(i) + "\n";
        want += text;
        if (i % 7 == 0) {
          output.AddText(text);
          continue;
        }
        const int micros = static_cast<int>(rng() % 300);
        output.Add([text, micros] {
          std::this_thread::sleep_for(std::chrono::microseconds(micros));
          return text;
        });
      }
      output.Finish();
    }
    EXPECT_EQ(out.str(), want) << threads;
  }
}

TEST(OrderedOutput, TheCallerWaitsWhileTheWindowIsUnprinted) {
  const unsigned threads = 2;
  const std::size_t window = OrderedOutput::kWindowPerThread * threads;
  LineCounter buffer;
  std::ostream out(&buffer);
  OrderedOutput output(threads, out);
  std::atomic<bool> release{false};
  // The first item holds the front of the output until released.
  output.Add([&] {
    while (!release) std::this_thread::yield();
    return std::string("first\n");
  });
  std::atomic<long> added{1};
  std::thread producer([&] {
    for (int i = 0; i < 50; ++i) {
      output.Add([] { return std::string("next\n"); });
      ++added;
      // Never more unprinted than the window.
      EXPECT_LE(added - buffer.lines, static_cast<long>(window));
    }
  });
  // The producer stops at the window's edge while the first item is unprinted.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (added < static_cast<long>(window) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(added, static_cast<long>(window));
  EXPECT_EQ(buffer.lines, 0);
  release = true;
  producer.join();
  output.Finish();
  EXPECT_EQ(buffer.lines, 51);
}

}  // namespace
