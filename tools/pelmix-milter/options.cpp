/*
 * Parses the command line into Options. ParseOptions walks the arguments and handles --help, -h
 * and --no-reasons itself. Every other "--name value" or "--name=value" pair goes to Apply, which
 * checks the value and sets one field. The first error stops the parse and is returned, and a
 * later option overrides an earlier one. ValidSocket checks the form of a socket spec, and Usage
 * gives the help text.
 */
#include "tools/pelmix-milter/options.h"

#include "tools/hostkit/judging.h"

namespace pelmix::milter {
namespace {

// A whole decimal number within [min, max], for settings of any integer type.
template <typename T>
bool WholeNumber(const std::string& text, T min, T max, T& out) {
  // Works through std::size_t so one parser serves int, unsigned and size_t fields. out is written
  // only after parsing succeeds, so a refused value leaves the field as it was.
  std::size_t value = 0;
  if (!hostkit::ParseNumber(text, static_cast<std::size_t>(min), static_cast<std::size_t>(max),
                            value)) {
    return false;
  }
  out = static_cast<T>(value);
  return true;
}

std::string Needs(const std::string& option, long long min, long long max) {
  return option + " needs a whole number from " + std::to_string(min) + " to " +
         std::to_string(max);
}

// rfind with position 0 acts as a prefix test.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string Apply(const std::string& name, const std::string& value, Options& options) {
  if (name == "--kb" || name == "--module") {
    // "--kb=" or "--kb ''" gives an empty value, which is refused.
    if (value.empty()) return name + " needs a file";
    (name == "--kb" ? options.kb : options.module) = value;
  } else if (name == "--socket") {
    if (!ValidSocket(value)) {
      return "--socket needs inet:PORT@HOST, inet6:PORT@HOST or unix:PATH, not \"" + value + "\"";
    }
    options.socket = value;
  } else if (name == "--action") {
    if (value == "tag") {
      options.action = Action::kTag;
    } else if (value == "reject") {
      options.action = Action::kReject;
    } else if (value == "quarantine") {
      options.action = Action::kQuarantine;
    } else {
      return "--action needs tag, reject or quarantine";
    }
  } else if (name == "--on-error") {
    if (value == "accept") {
      options.onError = OnError::kAccept;
    } else if (value == "tempfail") {
      options.onError = OnError::kTempfail;
    } else {
      return "--on-error needs accept or tempfail";
    }
  } else if (name == "--max-message") {
    // T is deduced from all three arguments, so each bound is written in the field's own type:
    // std::size_t{1} here, 1u for maxConnections and plain 1 for the int fields.
    if (!WholeNumber(value, std::size_t{1}, kMaxMaxMessage, options.maxMessage)) {
      return Needs(name, 1, kMaxMaxMessage);
    }
  } else if (name == "--timeout") {
    if (!WholeNumber(value, 1, kMaxTimeoutSeconds, options.timeout)) {
      return Needs(name, 1, kMaxTimeoutSeconds);
    }
  } else if (name == "--max-connections") {
    if (!WholeNumber(value, 1u, kMaxMaxConnections, options.maxConnections)) {
      return Needs(name, 1, kMaxMaxConnections);
    }
  } else if (name == "--level") {
    if (!WholeNumber(value, 1, 3, options.level)) return "--level needs 1, 2 or 3";
  } else {
    return "unknown option " + name;
  }
  return {};
}

}  // namespace

bool ValidSocket(const std::string& text) {
  for (const char* prefix : {"unix:", "local:"}) {
    // The prefix alone is refused: "unix:" has nothing after it.
    if (StartsWith(text, prefix)) return text.size() > std::string(prefix).size();
  }
  std::string rest;
  if (StartsWith(text, "inet:")) {
    rest = text.substr(5);
  } else if (StartsWith(text, "inet6:")) {
    rest = text.substr(6);
  } else {
    return false;
  }
  const std::size_t at = rest.find('@');
  int port = 0;
  return at != std::string::npos && at + 1 < rest.size() &&
         WholeNumber(rest.substr(0, at), 1, 65535, port);
}

std::string ParseOptions(const std::vector<std::string>& args, Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after --help, so a later bad option is still reported.
      options.help = true;
      continue;
    }
    if (arg == "--no-reasons") {
      options.reasons = false;
      continue;
    }
    // Only options are accepted: a bare word or a single dash like "-x" is an error.
    if (!StartsWith(arg, "--")) return "unexpected argument \"" + arg + "\"";
    std::string name = arg, value;
    // The split is at the first '=', so "--kb=a=b" sets kb to "a=b". "--help=1" and
    // "--no-reasons=x" reach Apply and are reported as unknown options.
    if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else {
      // Without '=', the next argument is the value even if it starts with "--": "--kb --help"
      // sets kb to "--help".
      if (i + 1 == args.size()) return arg + " needs a value";
      value = args[++i];
    }
    if (std::string error = Apply(name, value, options); !error.empty()) return error;
  }
  return {};
}

std::string Usage() {
  return "usage: pelmix-milter [--kb FILE] [--socket inet:PORT@127.0.0.1|unix:PATH]\n"
         "                     [--action tag|reject|quarantine] [--on-error accept|tempfail]\n"
         "                     [--max-message BYTES] [--timeout S] [--max-connections N]\n"
         "                     [--level 1|2|3] [--no-reasons] [--module FILE] [--help]\n"
         "Judges every message the MTA hands over and adds X-Pelmix-Verdict, and the verdict's\n"
         "top reasons as X-Pelmix-Reasons unless --no-reasons; phishing can be rejected or\n"
         "quarantined instead. SIGHUP reloads the knowledge base, SIGTERM stops.\n"
         "Defaults: --socket inet:8640@127.0.0.1 --action tag --on-error accept\n"
         "          --max-message 16777216 (up to 33554432) --timeout 300\n"
         "          --max-connections 48 --level 2\n";
}

}  // namespace pelmix::milter
