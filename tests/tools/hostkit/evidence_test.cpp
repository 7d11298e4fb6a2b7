// The evidence behind a verdict and the words that name each feature: what a page and a
// message show, found the same whatever the chunks, and every meaning written in the docs.
#include "tools/hostkit/evidence.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "engine/features/feature_layout.h"
#include "tools/hostkit/explanation.h"
#include "tools/hostkit/feature_meaning.h"
#include "tools/mail/message_buffer.h"

namespace {

using pelmix::hostkit::Evidence;
using pelmix::hostkit::EvidenceFinder;
using pelmix::hostkit::Explainer;

// Tests how the evidence finder explains a verdict, using an Explainer loaded once per suite from
// the default knowledge base. OfPage feeds a page in chunks of a chosen size and then finishes it.
// Sentences flattens the found items into "kind: text" lines that the tests search by substring.
// The page tests cover host, organisation, form and word evidence for a look-alike URL and for the
// real site, and check that chunking changes nothing. The message test covers bare addresses,
// attachments and subject words, and a last test matches every feature meaning against the docs.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, which some callers check for.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EvidenceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    // Load hands over ownership; the raw pointer lasts for the whole suite and is deleted in
    // TearDownTestSuite.
    explainer_ = Explainer::Load(PELMIX_DEFAULT_KB, &error).release();
    ASSERT_NE(explainer_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete explainer_;
    explainer_ = nullptr;
  }
  static Evidence OfPage(const std::string& page, const std::string& url, std::size_t chunk) {
    EvidenceFinder::Page found(explainer_->evidence(), url);
    // The last chunk may be shorter, because substr stops at the end of the page.
    for (std::size_t at = 0; at < page.size(); at += chunk)
      found.Append(std::string_view(page).substr(at, chunk));
    return found.Finish();
  }
  static std::string Sentences(const Evidence& e) {
    std::string all;
    for (const auto& item : e.items) all += item.kind + ": " + item.text + "\n";
    return all;
  }
  static Explainer* explainer_;
};
Explainer* EvidenceTest::explainer_ = nullptr;

const std::string kLookAlike = "http://paypal-secure-login.example.com/signin";

TEST_F(EvidenceTest, APageShowsItsHostTheOrganisationItsFormAndItsWords) {
  const std::string page =
      ReadFile(std::string(PELMIX_SOURCE_DIR) + "/examples/phishing-page.html");
  // A chunk as large as the page means a single Append.
  const Evidence e = OfPage(page, kLookAlike, page.size());
  const std::string all = Sentences(e);
  EXPECT_NE(all.find("host: the page is on paypal-secure-login.example.com, whose name reads as "
                     "PayPal but is not PayPal's site"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("organisation: PayPal is named in the title"), std::string::npos) << all;
  EXPECT_NE(all.find("form: a form sends what is typed to secure-update-center.example.net, "
                     "another site than the page's"),
            std::string::npos)
      << all;
  bool paypal = false;
  for (const auto& w : e.words) {
    if (w.word != "paypal") continue;
    paypal = true;
    EXPECT_EQ(w.organisation, "PayPal");
    EXPECT_EQ(w.where, "title");
    EXPECT_NE(w.context.find("PayPal"), std::string::npos) << w.context;
  }
  EXPECT_TRUE(paypal) << all;
  // The list of words never exceeds its cap.
  EXPECT_LE(e.words.size(), pelmix::hostkit::kMaxEvidenceWords);
  // Heaviest first.
  for (std::size_t i = 1; i < e.words.size(); ++i)
    EXPECT_GE(e.words[i - 1].weight, e.words[i].weight);

  // On the organisation's own site the same page is on PayPal's site.
  const Evidence own = OfPage(page, "https://www.paypal.com/signin", page.size());
  EXPECT_NE(Sentences(own).find("host: the page is on www.paypal.com, a site of PayPal"),
            std::string::npos)
      << Sentences(own);
}

// The pass streams: any chunks give what the whole page gives.
TEST_F(EvidenceTest, ChunksChangeNothing) {
  const std::string page =
      ReadFile(std::string(PELMIX_SOURCE_DIR) + "/examples/phishing-page.html");
  const std::string whole = Sentences(OfPage(page, kLookAlike, page.size()));
  ASSERT_FALSE(whole.empty());
  // Splits from one byte at a time up to 4096-byte chunks must all give identical sentences.
  for (const std::size_t chunk : {1u, 7u, 64u, 4096u}) {
    EXPECT_EQ(Sentences(OfPage(page, kLookAlike, chunk)), whole) << "chunk " << chunk;
  }
}

TEST_F(EvidenceTest, BareAddressesAndAttachmentsOfAMessage) {
  const std::string message =
      "From: bank@example.org\nSubject: Verify your account\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/html\n\n"
      "<p>Please <a href=\"http://198.51.100.23/login\">verify your account</a> now.</p>\n"
      "--b\nContent-Type: application/octet-stream\n"
      "Content-Disposition: attachment; filename=\"invoice.EXE\"\n\nMZ\n--b--\n";
  pelmix::mail::MessageBuffer buffer;
  buffer.Take(message);
  const Evidence e = explainer_->evidence().OfMessage(buffer);
  const std::string all = Sentences(e);
  EXPECT_NE(all.find("host: a link goes to 198.51.100.23, a bare IP address"), std::string::npos)
      << all;
  EXPECT_NE(all.find("attachment: the attachment \"invoice.EXE\" has the name of a program"),
            std::string::npos)
      << all;
  bool subject = false;
  // At least one word must come from the subject line.
  for (const auto& w : e.words) subject = subject || w.where == "subject";
  EXPECT_TRUE(subject) << all;
}

// Every feature has a meaning, and docs/features.md says each in the same words.
TEST(FeatureMeaning, EveryPositionHasWordsThatTheDocsUse) {
  const std::string docs = ReadFile(std::string(PELMIX_SOURCE_DIR) + "/docs/features.md");
  ASSERT_FALSE(docs.empty());
  const auto check = [&](std::size_t size, bool mail) {
    for (std::size_t i = 0; i < size; ++i) {
      std::string meaning = pelmix::hostkit::FeatureMeaning(i, mail);
      ASSERT_FALSE(meaning.empty()) << i;
      // The segment and the host part are said once in the docs, not per position.
      for (const char* tail :
           {", in the first third", ", in the middle third", ", in the last third", ", in part "})
        meaning = meaning.substr(0, meaning.find(tail));
      // Mail positions after the page part are compared from "its" onward, dropping whatever comes
      // before ": its ".
      if (mail && i > html_features::kMailPageVectorSize)
        meaning = meaning.substr(meaning.find(": its ") + 2);
      EXPECT_NE(docs.find(meaning), std::string::npos) << i << " " << meaning;
    }
    // One past the last position gives an empty meaning.
    EXPECT_TRUE(pelmix::hostkit::FeatureMeaning(size, mail).empty());
  };
  check(html_features::kWebVectorSize, false);
  check(html_features::kMailVectorSize, true);
}

}  // namespace
