#include "engine/features/url_splitter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace html_features {
namespace {

std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out.push_back(field[i]);
      continue;
    }
    const char c = field[++i];
    if (c == 't')
      out.push_back('\t');
    else if (c == 'n')
      out.push_back('\n');
    else if (c == 'r')
      out.push_back('\r');
    else if (c == 'x') {
      out.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(Unescape(field));
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

// The http and https cases of the web-platform-tests URL data: the host a browser finds (or
// its refusal) for every input that is itself an absolute or scheme-relative web URL.
TEST(UrlSplitter, AgreesWithBrowsersOnHosts) {
  std::ifstream in(PELMIX_SOURCE_DIR "/tests/engine/features/data/wpt_url_cases.tsv");
  ASSERT_TRUE(in) << "missing table";
  std::string line;
  bool header = false;
  int checked = 0;
  while (std::getline(in, line)) {
    if (!header) {
      header = line.rfind("input\t", 0) == 0;
      continue;
    }
    const auto f = Fields(line);
    ASSERT_GE(f.size(), 7u) << line;
    const std::string& input = f[0];
    const bool failure = f[6] == "1";
    UrlParts parts;
    SplitUrl(input, parts);
    if (parts.linkClass == LinkClass::kNone) continue;  // resolved against its base only
    // "http:host" or "http:/host" is relative to a base of the same scheme.
    const std::size_t colon = input.find(':');
    const auto slash = [&](std::size_t i) {
      return i < input.size() && (input[i] == '/' || input[i] == '\\');
    };
    if (!f[1].empty() && parts.linkClass == LinkClass::kAbsolute &&
        !(slash(colon + 1) && slash(colon + 2)))
      continue;
    // libidn2 applies the IDNA2008 validity rules after the UTS #46 mapping: symbols such
    // as U+2603 are refused where browsers take them.
    if (input == "https://%e2%98%83") continue;
    ++checked;
    if (failure) {
      EXPECT_FALSE(parts.hasHost) << "input: " << input << " host: " << parts.host;
      continue;
    }
    std::string expected = f[2];
    if (!expected.empty() && expected.back() == '.') expected.pop_back();
    EXPECT_EQ(parts.host, expected) << "input: " << input;
    EXPECT_EQ(parts.hasHost, !expected.empty()) << "input: " << input;
  }
  EXPECT_GT(checked, 250);
}

TEST(UrlSplitter, ClassesAndParts) {
  struct Case {
    const char* url;
    LinkClass cls;
    bool relative;
    const char* host;
    const char* path;
  };
  const Case cases[] = {
      {"HTTPS://User:pw@WWW.PayPal.COM:443/a\\b?q=\\x#f", LinkClass::kAbsolute, false,
       "www.paypal.com", "/a/b?q=\\x#f"},
      // Backslashes beyond sixteen bytes, and a fragment that comes before any '?'.
      {"http://h.example/a\\b\\\\c/dddddddddddddddddddd\\e#x\\?y\\", LinkClass::kAbsolute, false,
       "h.example", "/a/b//c/dddddddddddddddddddd/e#x\\?y\\"},
      {"//cdn.example.net/x.js", LinkClass::kSchemeRelative, false, "cdn.example.net", "/x.js"},
      {"\\\\cdn.example.net", LinkClass::kSchemeRelative, false, "cdn.example.net", ""},
      {"/login.php", LinkClass::kNone, true, "", ""},
      {"login.php", LinkClass::kNone, true, "", ""},
      {"javascript:alert(1)", LinkClass::kNone, false, "", ""},
      {"data:text/html,<b>x</b>", LinkClass::kNone, false, "", ""},
      {"mailto:a@b.c", LinkClass::kNone, false, "", ""},
      {"http://example.com./", LinkClass::kAbsolute, false, "example.com", "/"},
      {"http://xn--pypal-4ve.com/", LinkClass::kAbsolute, false, "xn--pypal-4ve.com", "/"},
      {"http://p\xd0\xb0ypal.com/", LinkClass::kAbsolute, false, "xn--pypal-4ve.com", "/"},
      {"http://0x7f.1/", LinkClass::kAbsolute, false, "127.0.0.1", "/"},
      {"http://[0:0::1]:80/", LinkClass::kAbsolute, false, "[::1]", "/"},
  };
  for (const Case& c : cases) {
    UrlParts parts;
    SplitUrl(c.url, parts);
    EXPECT_EQ(parts.linkClass, c.cls) << c.url;
    EXPECT_EQ(parts.relative, c.relative) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    if (parts.hasHost) {
      EXPECT_EQ(parts.path, c.path) << c.url;
    }
  }
  UrlParts idn;
  SplitUrl("http://xn--pypal-4ve.com/", idn);
  EXPECT_EQ(idn.unicodeHost, "p\xd0\xb0ypal.com");  // look-alike letters stay visible
}

TEST(UrlSplitter, TheUnicodeFormIsWhatTheAsciiHostStandsFor) {
  struct Case {
    const char* url;
    const char* host;
    const char* unicode;
  };
  const Case cases[] = {
      // Full-width letters and an ideographic full stop map to ASCII: no trace of them is
      // left for the lexemes to miss.
      {"https://\xef\xbd\x90\xef\xbd\x81\xef\xbd\x99\xef\xbd\x90\xef\xbd\x81\xef\xbd\x8c"
       "-login\xe3\x80\x82"
       "com/",
       "paypal-login.com", "paypal-login.com"},
      {"https://PAYPAL.\xef\xbc\xa5xample/", "paypal.example", "paypal.example"},
      // Look-alikes that stay non-ASCII keep their Unicode form, whichever way written.
      {"http://p\xd0\xb0ypal.com/", "xn--pypal-4ve.com", "p\xd0\xb0ypal.com"},
      {"http://P\xd0\x90YPAL.com/", "xn--pypal-4ve.com", "p\xd0\xb0ypal.com"},
      {"http://www.Stra\xc3\x9f"
       "e.de/",
       "www.xn--strae-oqa.de",
       "www.stra\xc3\x9f"
       "e.de"},
  };
  for (const Case& c : cases) {
    UrlParts parts;
    SplitUrl(c.url, parts);
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.unicodeHost, c.unicode) << c.url;
  }
}

TEST(UrlSplitter, HostileInputsHaveNoHost) {
  const std::string huge(1 << 20, 'a');
  const std::string cases[] = {
      "http://",
      "http://:80/",
      "http://a b/",
      "http://a:99999/",
      "http://a:x/",
      "http://[::1/",
      "http://%zz%/",
      "http://a<b/",
      "http://1.2.3.4.5/",
      "http://999.1.1.1/",
      "http://" + huge,
      "http://\xff\xfe/",
      std::string("http://a\0b/", 11),
  };
  for (const std::string& url : cases) {
    UrlParts parts;
    SplitUrl(url, parts);
    EXPECT_FALSE(parts.hasHost) << url.substr(0, 40);
  }
}

TEST(UrlSplitter, AddressesAndDomains) {
  EXPECT_TRUE(IsDottedIPv4("192.168.1.1"));
  EXPECT_FALSE(IsDottedIPv4("192.168.1"));
  EXPECT_FALSE(IsDottedIPv4("1.2.3.256"));
  EXPECT_FALSE(IsDottedIPv4("1..2.3"));
  for (const char* special :
       {"10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.0.9", "127.0.0.1"})
    EXPECT_TRUE(IsSpecialAddress(special)) << special;
  for (const char* plain : {"172.32.0.1", "127.0.0.2", "8.8.8.8", "paypal.com", "11.0.0.1"})
    EXPECT_FALSE(IsSpecialAddress(plain)) << plain;
  EXPECT_EQ(RegistrableDomain("www.paypal.co.uk"), "paypal.co.uk");
  EXPECT_EQ(RegistrableDomain("evil.github.io"), "evil.github.io");
  EXPECT_EQ(RegistrableDomain("10.0.0.1"), "10.0.0.1");
  EXPECT_TRUE(IsTopLevelDomain("com"));
  EXPECT_TRUE(IsTopLevelDomain("de"));
  EXPECT_FALSE(IsTopLevelDomain("php"));
  EXPECT_FALSE(IsTopLevelDomain("co.uk"));
}

// The answers kept per thread are the list's: asked again after hundreds of other labels
// have taken the slots, and after a label sharing a slot, each answer is the first one.
TEST(UrlSplitter, TopLevelDomainAnswersAreTheSameWhenRemembered) {
  std::vector<std::string> labels = {"com",
                                     "de",
                                     "org",
                                     "php",
                                     "html",
                                     "xn--p1ai",
                                     "museum",
                                     "COM",
                                     "a",
                                     "twentythreelettersxxxxx",
                                     "twentyfourlettersxxxxxxx"};
  for (int i = 0; i < 400; ++i) labels.push_back("l" + std::to_string(i));
  std::vector<bool> first;
  for (const std::string& label : labels) first.push_back(IsTopLevelDomain(label));
  EXPECT_TRUE(first[0]);
  EXPECT_TRUE(first[5]);  // the Russian Federation's, in its ASCII form
  EXPECT_FALSE(first[3]);
  EXPECT_FALSE(first[10]);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = labels.size(); i-- > 0;)
      EXPECT_EQ(IsTopLevelDomain(labels[i]), first[i]) << labels[i];
  }
}

}  // namespace
}  // namespace html_features

// The splitter's fast paths against the plain rules they stand for.
namespace {

// Another scheme is refused on its scheme; tabs and newlines inside a scheme are dropped
// first, as browsers do, and a colon that ends no scheme leaves a relative reference.
TEST(UrlSplitter, SchemesReadAsTheCleanedUrlReadsThem) {
  struct Case {
    std::string url;
    html_features::LinkClass linkClass;
    bool relative;
    std::string host;
  };
  using html_features::LinkClass;
  const std::string megabyte(1 << 20, 'A');
  const std::vector<Case> cases = {
      {"ht\ttp://Example.COM/a", LinkClass::kAbsolute, false, "example.com"},
      {"  \x01HT\nTPS://a.example:443/x", LinkClass::kAbsolute, false, "a.example"},
      {"java\tscript:http://evil.example/", LinkClass::kNone, false, ""},
      {"data:text/html;base64," + megabyte, LinkClass::kNone, false, ""},
      {"data:\t,http://x.example/", LinkClass::kNone, false, ""},
      {"mailto:a@b.example", LinkClass::kNone, false, ""},
      {"httpx://a.example/", LinkClass::kNone, false, ""},
      {"a b:c", LinkClass::kNone, true, ""},
      {"1http://a.example/", LinkClass::kNone, true, ""},
      {":http://a.example/", LinkClass::kNone, true, ""},
      {"/path?q=a:b", LinkClass::kNone, true, ""},
      {"//cdn.example/a:b", LinkClass::kSchemeRelative, false, "cdn.example"},
      {"\\\\cdn.example\\x", LinkClass::kSchemeRelative, false, "cdn.example"},
      {"https:" + megabyte, LinkClass::kAbsolute, false, ""},
      // A line break right before the ':', a blank or a control inside, and schemes that
      // only start as the web's do.
      {"http\r\n://a.example/", LinkClass::kAbsolute, false, "a.example"},
      {"ht tp://a.example/", LinkClass::kNone, true, ""},
      {"h\x01ttp://a.example/", LinkClass::kNone, true, ""},
      {"httpss://a.example/", LinkClass::kNone, false, ""},
      {"h:", LinkClass::kNone, false, ""},
      {megabyte + ":x", LinkClass::kNone, false, ""},
  };
  html_features::UrlParts parts;  // reused, as the extractor reuses it
  for (const Case& c : cases) {
    html_features::SplitUrl(c.url, parts);
    EXPECT_EQ(parts.linkClass, c.linkClass) << c.url.substr(0, 40);
    EXPECT_EQ(parts.relative, c.relative) << c.url.substr(0, 40);
    EXPECT_EQ(parts.hasHost, !c.host.empty()) << c.url.substr(0, 40);
    EXPECT_EQ(parts.host, c.host) << c.url.substr(0, 40);
  }
  html_features::SplitUrl("https://a.example/p\\q?r\\s", parts);
  EXPECT_EQ(parts.path, "/p/q?r\\s");
}

// The splitter reads a host without '%' in place, lower-cases and checks it in one pass by
// table, and turns a path's backslashes into slashes by search. Against the plain rules over
// random web URLs: the host is the authority's host lower-cased (written even when refused,
// as link records count its length and dots), refused when it holds a forbidden byte; the
// same host written with percent escapes splits the same; and a backslash is a slash up to
// the first '?' or '#' of the path, not after.
TEST(UrlSplitter, HostAndPathFastPathsAgreeWithThePlainRules) {
  static const std::vector<std::string> kHostPieces = {
      "a", "B", "z", "Q",    "0",  "7",   "-",    ".", "example", "PayPal", "<",
      "^", "|", " ", "\x7f", "@x", ":80", "xn--", "%", "%zz",     "]",      "\t"};
  static const std::vector<std::string> kPathPieces = {"/",   "\\", "a",    "?",    "#",
                                                       "%5C", "B",  "\\\\", "&q=1", ".."};
  static const std::vector<std::string> kSchemes = {"http://", "HTTPS://", "hTtP:\\\\", "//",
                                                    "https:///"};
  const auto isForbidden = [](unsigned char c) {
    return c <= 0x20 || c == 0x7F ||
           std::string_view("#/:<>?@[\\]^|%").find(static_cast<char>(c)) != std::string_view::npos;
  };
  std::mt19937 rng(1207);
  int refused = 0, taken = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string host;
    const std::size_t hostPieces = 1 + rng() % 6;
    for (std::size_t i = 0; i < hostPieces; ++i) host += kHostPieces[rng() % kHostPieces.size()];
    host += rng() % 2 ? ".com" : "";
    std::string path;
    const std::size_t pathPieces = rng() % 8;
    for (std::size_t i = 0; i < pathPieces; ++i) path += kPathPieces[rng() % kPathPieces.size()];
    if (!path.empty() && path[0] != '/' && path[0] != '\\' && path[0] != '?' && path[0] != '#')
      path.insert(0, "/");
    const std::string scheme = kSchemes[rng() % kSchemes.size()];
    html_features::UrlParts parts;
    html_features::SplitUrl(scheme + host + path, parts);

    // Plain hosts: the authority (no '/', '\', '?', '#', '@' or ':' in it; not ending in a
    // number, so not read as an address) is the host.
    const bool plain = host.find_first_of("@:%\t") == std::string::npos &&
                       host.find("xn--") == std::string::npos &&
                       host.find_first_of("\\/?#") == std::string::npos && host.back() >= 'A' &&
                       host.find_first_not_of(" \x7f") == 0 && host.back() != ' ' &&
                       host.back() != '\x7f' && host.back() != '.';
    if (plain) {
      std::string lower;
      bool forbidden = false;
      for (const char c : host) {
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
        forbidden = forbidden || isForbidden(static_cast<unsigned char>(c));
      }
      ASSERT_EQ(parts.host, lower) << scheme + host + path;
      ASSERT_EQ(parts.hasHost, !forbidden) << scheme + host + path;
      (forbidden ? refused : taken)++;
    }
    // Every letter and digit of the host escaped: the same parts.
    std::string escaped;
    for (const char c : host) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        char code[4];
        std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
        escaped += code;
      } else {
        escaped.push_back(c);
      }
    }
    if (escaped != host && host.find_first_of("%:@") == std::string::npos) {
      html_features::UrlParts again;
      html_features::SplitUrl(scheme + escaped + path, again);
      ASSERT_EQ(again.hasHost, parts.hasHost) << scheme + escaped + path;
      ASSERT_EQ(again.host, parts.host) << scheme + escaped + path;
      ASSERT_EQ(again.unicodeHost, parts.unicodeHost) << scheme + escaped + path;
    }
    // The path's backslashes, by the plain loop (for hosts that neither end the authority
    // early nor carry a port, which may refuse the URL before its path is read).
    if (host.find_first_of("\\/?#:\t") == std::string::npos) {
      std::string expected = path;
      for (char& c : expected) {
        if (c == '?' || c == '#') break;
        if (c == '\\') c = '/';
      }
      ASSERT_EQ(parts.path, expected) << scheme + host + path;
    }
  }
  EXPECT_GT(refused, 200);
  EXPECT_GT(taken, 200);
}

// A host beyond ASCII goes through IDNA whole: taken, it is punycode with its Unicode form
// beside it; refused, it leaves no host at all (an ASCII host is written even when refused).
TEST(UrlSplitter, HostsBeyondAsciiAreTakenWholeOrNotAtAll) {
  html_features::UrlParts parts;
  html_features::SplitUrl(
      "http://B\xc3\xbc"
      "cher.DE/a",
      parts);
  EXPECT_TRUE(parts.hasHost);
  EXPECT_EQ(parts.host, "xn--bcher-kva.de");
  EXPECT_EQ(parts.unicodeHost,
            "b\xc3\xbc"
            "cher.de");
  html_features::SplitUrl(
      "http://Ex\xe2\x80\xa8"
      "ample.com/x",
      parts);
  EXPECT_FALSE(parts.hasHost);
  EXPECT_EQ(parts.host, "");
  EXPECT_EQ(parts.unicodeHost, "");
  html_features::SplitUrl("http://Ex<ample.com/x", parts);
  EXPECT_FALSE(parts.hasHost);
  EXPECT_EQ(parts.host, "ex<ample.com");
}

}  // namespace
