/*
 * Implements the steps the judging hosts share. It collects inputs, walking directories
 * depth-first and sorting them by path. It pulls the module's feature numbers and failure line
 * from trace captures, copies a session's records into a Judgement, and attaches reasons and
 * evidence from an Explainer. It prints a judgement as text or as one JSON line. RunInOrder runs a
 * whole batch: workers claim input indices from an atomic counter and store each output in its
 * slot, while a printer thread writes the slots to stdout strictly in index order.
 */
#include "tools/hostkit/judging.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "host/stream.h"
#include "tools/hostkit/json_lines.h"
#include "tools/hostkit/progress_bar.h"
#include "tools/hostkit/service_loader.h"
#include "tools/hostkit/text_escape.h"

namespace pelmix::hostkit {
namespace {

namespace fs = std::filesystem;
using namespace cf::services::anti_phishing;

std::string Number(double value) {
  char text[32];
  // %.9g gives enough significant digits for a float to read back as the same float; it also
  // formats the double weight and effect.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// A float as the module wrote it, or null when JSON has no such number (nan, inf).
std::string JsonNumber(const std::string& value) {
  double parsed = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  // from_chars accepts "nan" and "inf", so the finiteness test is what turns them into null;
  // trailing characters also give null.
  if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(parsed)) {
    return "null";
  }
  return value;
}

}  // namespace

bool ParseNumber(const std::string& text, std::size_t min, std::size_t max, std::size_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // A sign, a leading space or trailing characters fail, because the whole text must be digits of
  // the unsigned type; overflow sets ec. For example, "8" within [1, 256] succeeds and "08x"
  // fails.
  return ec == std::errc() && end == text.data() + text.size() && out >= min && out <= max;
}

namespace {

// Directories below an input this deep are not entered (a loop of bind mounts, a hostile
// tree); they are reported like an unreadable one.
constexpr int kMaxInputDepth = 64;

// The regular files below `dir`, and every directory that could not be read (or was too deep)
// as an input refused with its reason. Symbolic links to directories are not followed.
void Walk(const fs::path& dir, int depth, std::vector<InputFile>& found) {
  if (depth > kMaxInputDepth) {
    found.push_back({dir.string(), dir.string() + ": deeper than " +
                                       std::to_string(kMaxInputDepth) + " directories"});
    return;
  }
  std::error_code error;
  fs::directory_iterator it(dir, error);
  // increment(error) ends the loop on a read error partway through. Entries found before the error
  // are kept, and the directory is also reported as refused below.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code statError;
    // symlink_status does not follow links, so a link to a directory is never walked.
    // is_regular_file follows links, so a link to a regular file is taken as a file.
    const fs::file_status status = it->symlink_status(statError);
    if (fs::is_directory(status)) {
      Walk(it->path(), depth + 1, found);
    } else if (it->is_regular_file(statError)) {
      found.push_back({it->path().string(), {}});
    }
  }
  if (error) found.push_back({dir.string(), dir.string() + ": " + error.message()});
}

}  // namespace

void AddInput(const std::string& path, std::vector<InputFile>& inputs) {
  std::error_code error;
  // "-" and anything that is not a directory, including a path that does not exist, are added as
  // they are, and the reader reports any failure.
  if (path == "-" || !fs::is_directory(path, error)) {
    inputs.push_back({path, {}});
    return;
  }
  std::vector<InputFile> found;
  Walk(path, 0, found);
  // Refused directories sort by their path among the files found.
  std::sort(found.begin(), found.end(),
            [](const InputFile& a, const InputFile& b) { return a.path < b.path; });
  for (auto& input : found) inputs.push_back(std::move(input));
}

std::string Failure(const std::string& what, uvo::result_t code,
                    const std::vector<host::TraceLine>& lines) {
  std::string text = what + ": " + DescribeResult(code);
  // The newest failure line says what the call ran into ("place: reason").
  const std::vector<std::string> failures = FailureLines(lines);
  if (!failures.empty()) text += ": " + failures.back();
  return text;
}

std::optional<std::vector<std::string>> FeaturesOf(const std::vector<host::TraceLine>& lines,
                                                   int level) {
  for (const host::TraceLine& line : lines) {
    const std::size_t mark = line.text.find(kFeaturesTraceMark);
    if (line.level != level || mark == std::string::npos) continue;
    // Skips the mark itself: sizeof on the character array counts its terminating zero, hence the
    // - 1. The values are the whitespace-separated words after the mark, kept as text.
    std::istringstream numbers(line.text.substr(mark + sizeof kFeaturesTraceMark - 1));
    std::vector<std::string> values;
    for (std::string value; numbers >> value;) values.push_back(std::move(value));
    return values;
  }
  return std::nullopt;
}

void Record(const Verdict& verdict, const HeuristicVerdictInfo& info, Judgement& out) {
  out.phishing = verdict.phishingDetected;
  out.quiet = info.quiet;
  out.weight = info.weight;
  out.target = std::string(info.target.view());
  out.confidence = info.confidence;
  out.dbstamp = info.dbstamp;
}

void ExplainJudgement(const Explainer& explainer, bool mail, Judgement& j) {
  if (!j.error.empty()) return;
  const std::optional<std::vector<float>> vector = VectorOf(j.features);
  // A judgement without a vector gets an empty reason list rather than none, so the output still
  // carries its reasons.
  j.reasons = vector ? explainer.Explain(*vector, mail, j.phishing) : std::vector<Reason>{};
}

void ExplainMessage(const Explainer& explainer, const mail::MessageBuffer& message, Judgement& j) {
  if (!j.error.empty()) return;
  ExplainJudgement(explainer, true, j);
  j.evidence = explainer.evidence().OfMessage(message);
}

namespace {

std::string Effect(double effect) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.4f", effect);
  return text;
}

}  // namespace

std::string FormatJudgement(const std::string& name, const std::string* url, const Judgement& j,
                            bool json, bool features) {
  if (!json) {
    // One line per input, whatever bytes its name, its error or its target hold.
    const std::string shown = EscapeForText(name);
    // Text mode prints a single line for an error, with no reasons or evidence.
    if (!j.error.empty()) return shown + ": error " + EscapeForText(j.error) + "\n";
    std::string text;
    if (!j.phishing) {
      text = shown + ": clean\n";
    } else {
      char weight[32];
      std::snprintf(weight, sizeof weight, "%.6f", j.weight);
      text = shown + ": PHISHING weight=" + weight + " target=" + EscapeForText(j.target) + "\n";
    }
    if (j.reasons) {
      for (const Reason& reason : *j.reasons) {
        text += "  because " + reason.name + " = " + Number(reason.value) + " (effect " +
                Effect(reason.effect) + "): " + reason.meaning + "\n";
      }
    }
    if (j.evidence) {
      for (const EvidenceItem& item : j.evidence->items)
        text += "  evidence: " + EscapeForText(item.text) + "\n";
    }
    return text;
  }
  std::ostringstream out;
  JsonLine line;
  line.Text("file", name);
  if (url != nullptr) line.Text("url", *url);
  // An error line carries only file, url and error.
  if (!j.error.empty()) {
    line.Text("error", j.error).Write(out);
    return out.str();
  }
  // The weight goes through JsonNumber, so a NaN or infinite weight is written as null.
  line.Bool("phishing", j.phishing)
      .Bool("quiet", j.quiet)
      .Raw("weight", JsonNumber(Number(j.weight)))
      .Text("target", j.target)
      .Int("confidence", j.confidence)
      .Int("dbstamp", j.dbstamp);
  if (features) {
    std::string array = "null";
    if (j.features) {
      array = "[";
      for (std::size_t i = 0; i < j.features->size(); ++i) {
        if (i != 0) array += ',';
        // Each feature is written as the module's own text when it parses as a finite number, and
        // as null otherwise.
        array += JsonNumber((*j.features)[i]);
      }
      array += ']';
    }
    line.Raw("features", array);
  }
  if (j.reasons) {
    std::string array = "[";
    for (const Reason& reason : *j.reasons) {
      if (array.size() > 1) array += ',';
      JsonLine item;
      item.Int("position", static_cast<std::int64_t>(reason.position))
          .Text("feature", reason.name)
          .Text("meaning", reason.meaning)
          .Raw("value", JsonNumber(Number(reason.value)))
          .Raw("effect", JsonNumber(Number(reason.effect)));
      array += item.Object();
    }
    line.Raw("reasons", array + "]");
  }
  if (j.evidence) {
    std::string array = "[";
    for (const EvidenceItem& item : j.evidence->items) {
      if (array.size() > 1) array += ',';
      JsonLine object;
      object.Text("kind", item.kind).Text("subject", item.subject).Text("text", item.text);
      array += object.Object();
    }
    line.Raw("evidence", array + "]");
  }
  line.Write(out);
  return out.str();
}

void RunInOrder(std::size_t count, unsigned jobs,
                const std::function<std::string(std::size_t)>& work) {
  // One slot per index. A worker fills a slot and the printer empties it after taking its text.
  std::vector<std::optional<std::string>> lines(count);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  ProgressBar progress(std::cerr, count, count > 1 && isatty(STDERR_FILENO));
  const auto worker = [&] {
    // fetch_add hands each index to exactly one thread.
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      std::string text = work(i);
      {
        std::lock_guard<std::mutex> lock(mutex);
        lines[i] = std::move(text);
      }
      // Only the printer waits on this condition, so one wake-up is enough.
      ready.notify_one();
      progress.Advance();
    }
  };
  std::vector<std::thread> workers;
  // The calling thread is also a worker, so n - 1 threads are started. For example, jobs 4 with
  // count 2 starts one extra thread, and jobs 0 or 1 leaves the caller to do every index.
  const unsigned n = static_cast<unsigned>(std::min<std::size_t>(jobs, count));
  for (unsigned j = 1; j < n; ++j) workers.emplace_back(worker);
  std::thread printer([&] {
    for (std::size_t i = 0; i < count; ++i) {
      std::unique_lock<std::mutex> lock(mutex);
      // The printer waits for slot i even when later slots are ready, which keeps the output in
      // input order.
      ready.wait(lock, [&] { return lines[i].has_value(); });
      std::string text = std::move(*lines[i]);
      lines[i].reset();
      // The lock is released before writing, so workers are not held up by output.
      lock.unlock();
      std::cout << text;
    }
    std::cout.flush();
  });
  worker();
  for (std::thread& w : workers) w.join();
  printer.join();
}

}  // namespace pelmix::hostkit
