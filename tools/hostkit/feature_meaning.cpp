/*
 * Turns a position of the web or mail feature vector into a plain-words sentence by working out
 * which range of the feature layout the position falls in. FeatureMeaning picks the layout. Web
 * positions go straight to WebMeaning. Mail positions past the page part are the attachment flag
 * and the per-link records read by LinkMeaning. Mail page positions are mapped onto web positions
 * by skipping the URL record the mail vector does not carry. WebMeaning splits the web vector into
 * per-third event bins (decoded through kKeptCodes and CodeMeaning), per-third ratios, single
 * flags, domain classes, ownership flags and the host channels.
 */
#include "tools/hostkit/feature_meaning.h"

#include "engine/features/feature_layout.h"

namespace pelmix::hostkit {
namespace {

using namespace html_features;

// Who an organisation slot of the event bins stands for.
constexpr const char* kSlot[] = {"the organisation the page names most",
                                 "the organisation the page names second most",
                                 "the organisation the page names third most",
                                 "",
                                 "",
                                 "",
                                 "",
                                 "any other organisation"};

// Describes one event code. The codes listed in the switch have fixed sentences. Other codes fall
// into ranges of organisation slots (link domain, URL lexeme, script URL domain), each taking its
// sentence from kSlot by the code's offset into its range. Any code that matches none of these
// reaches the last return, where it is indexed from kEvTextOrg.
std::string CodeMeaning(int code) {
  switch (code) {
    case 0:
      return "links to a bank's or payment service's site that is not the page's own "
             "(a share of the page's links to organisations)";
    case 1:
      return "links to the site of a service with user accounts (mail, shop, social network) "
             "that is not the page's own (a share of the page's links to organisations)";
    case 2:
      return "link addresses that hold words of the lexicon but name no organisation "
             "(a share of the page's links to organisations)";
    case 3:
      return "links to another known organisation's site "
             "(a share of the page's links to organisations)";
    case 4:
      return "scripts loaded from a bank's or payment service's site";
    case 28:
      return "addresses in script text on another known organisation's site";
    case 29:
      return "addresses in script text on unknown sites that are not the page's own";
    case 30:
      return "link texts that hold an organisation's word";
    case 31:
      return "link texts that are an organisation's web address";
    case 32:
      return "links to unknown sites that are not the page's own";
    case 33:
      return "link texts that look like a host name";
    case 34:
      return "images, style sheets and other resources loaded (a share of the resource counts)";
    case 35:
      return "resources loaded from another organisation's site, such as its logo "
             "(a share of the resource counts)";
    case 36:
      return "resources loaded from the page's own site (a share of the resource counts)";
    case 37:
      return "forms that send what is typed to another site";
    case 38:
      return "words inside content decoded out of the page (a data URL, HTML a script writes)";
    case 39:
      return "lexicon words of weight up to 30 in the text, weighted";
    case 40:
      return "lexicon words of weight 31 to 65 in the text, weighted";
    case 41:
      return "lexicon words of weight 66 and more in the text, weighted";
    case 42:
      return "lexicon phrases of weight up to 30 in the text, weighted";
    case 43:
      return "lexicon phrases of weight 31 to 65 in the text, weighted";
    case 44:
      return "lexicon phrases of weight 66 and more in the text, weighted";
    case 45:
      return "words of completed lexicon phrases";
    case 46:
      return "the weight of the title's lexicon words";
    case 47:
      return "the weight of the title's lexicon phrases";
    case 48:
      return "invisible characters hidden inside words";
    case 57:
      return "lexicon words of weight up to 30 in script text, weighted";
    case 58:
      return "lexicon words of weight 31 to 65 in script text, weighted";
    case 59:
      return "lexicon words of weight 66 and more in script text, weighted";
    case 60:
      return "lexicon phrases in script text";
    case 61:
      return "words of lexicon phrases completed in script text";
    case 62:
      return "frames and inline frames";
    case 63:
      return "input fields right after a sensitive word (password, card number ...)";
    case 64:
      return "input fields";
    default:
      break;
  }
  // For example, code kEvLinkDomain + 1 reads as "links and scripts to the site of the
  // organisation the page names second most".
  if (code >= kEvLinkDomain && code < kEvUrlOrgLexeme)
    return std::string("links and scripts to the site of ") + kSlot[code - kEvLinkDomain];
  if (code >= kEvUrlOrgLexeme && code < kEvScriptUrlDomain)
    return std::string("link addresses or link texts that name ") + kSlot[code - kEvUrlOrgLexeme];
  if (code >= kEvScriptUrlDomain && code < kEvScriptUrlOther)
    return std::string("addresses in script text on the site of ") +
           kSlot[code - kEvScriptUrlDomain];
  return std::string("words of the text that name ") + kSlot[code - kEvTextOrg];
}

// Suffixes for the three thirds of the page, indexed by how many whole segments come before a
// position.
constexpr const char* kThird[] = {", in the first third of the page",
                                  ", in the middle third of the page",
                                  ", in the last third of the page"};

// k is 0, 1 or 2, because the table has three entries. Callers pass half a domain-class offset or
// an ownership offset.
std::string TopName(std::size_t k) {
  static constexpr const char* kWhich[] = {"the organisation the page names most",
                                           "the organisation the page names second most",
                                           "the organisation the page names third most"};
  return kWhich[k];
}

std::string WebMeaning(std::size_t i) {
  // Event bins are laid out segment after segment: i % kBinsPerSegment picks the kept code and i /
  // kBinsPerSegment picks the third. For example, i = kBinsPerSegment + 2 reads kKeptCodes[2] with
  // the middle-third suffix.
  if (i < kSegmentRatiosBegin)
    return CodeMeaning(kKeptCodes[i % kBinsPerSegment]) + kThird[i / kBinsPerSegment];
  if (i < kStyleSheetOrg) {
    static constexpr const char* kRatio[] = {
        "words of completed lexicon phrases per word",
        "words of lexicon phrases completed in script text per word",
        "words inside decoded content per word"};
    // The ratios come three per third, in kRatio's order. For example, k = 4 is the second ratio
    // in the middle third.
    const std::size_t k = i - kSegmentRatiosBegin;
    return std::string(kRatio[k % 3]) + kThird[k / 3];
  }
  // Single positions, each with its own sentence; the URL record's five positions are named one by
  // one.
  switch (i) {
    case kStyleSheetOrg:
      return "a style sheet of a known organisation is loaded";
    case kTitleNamesOrg:
      return "the title names an organisation";
    case kDescriptionNamesOrg:
      return "the description names an organisation";
    case kTitleMissing:
      return "the title is missing (1) or shorter than 3 bytes (0.5)";
    case kTitleOrgInText:
      return "an organisation the title names is named in the text too";
    case kDescriptionOrgInText:
      return "an organisation the description names is named in the text too";
    case kKindsTextResource:
      return "an organisation is named in the text and supplies a resource";
    case kKindsTextScript:
      return "an organisation is named in the text and in script text";
    case kTitlePhraseItemsPerWord:
      return "words of completed lexicon phrases per word of the title";
    case kKindsTextOwn:
      return "an organisation named in the text owns the page's site";
    case kKindsResourceOwn:
      return "an organisation that supplies a resource owns the page's site";
    case kKindsScriptOwn:
      return "an organisation named in script text owns the page's site";
    case kUrlRecordBegin + 0:
      return "the page's host holds words of the lexicon";
    case kUrlRecordBegin + 1:
      return "the page's host is a bare IP address";
    case kUrlRecordBegin + 2:
      return "the length of the page address's path";
    case kUrlRecordBegin + 3:
      return "the length of the page's host";
    case kUrlRecordBegin + 4:
      return "the dots in the page's host";
    case kByteCount:
      return "the size of the page in bytes";
    case kWhitePage:
      return "the page is on a white domain";
    default:
      break;
  }
  // Positions left after the switch and below kWhitePage are read as domain classes counted from
  // kDomainClassesBegin, two per top organisation. An even k is the bank class and an odd k is the
  // account class. For example, k = 3 reads as the organisation named second most being a service
  // with user accounts.
  if (i < kWhitePage) {
    const std::size_t k = i - kDomainClassesBegin;
    return TopName(k / 2) +
           (k % 2 == 0 ? " is a bank or payment service" : " is a service with user accounts");
  }
  // Positions above kWhitePage and below kHostFloatsBegin are ownership flags, one per top
  // organisation, counted from kOwnDomainBegin.
  if (i < kHostFloatsBegin) return TopName(i - kOwnDomainBegin) + " owns the page's site";
  static constexpr const char* kChannel[] = {
      "how much of the page's host lexicon words cover",
      "how much of the page's host an organisation's words cover",
      "changes between letters, digits and other characters along the page's host"};
  // The host channels follow one after another, kHostChannelSize positions each. For example, k =
  // kHostChannelSize + 3 is the second channel, part 4.
  const std::size_t k = i - kHostFloatsBegin;
  return std::string(kChannel[k / kHostChannelSize]) + ", in part " +
         std::to_string(k % kHostChannelSize + 1) + " of 10 of the host";
}

// Each link of a message takes ten positions in kValue's order. For example, k = 23 reads as link
// 3's fourth value, "host is this long".
std::string LinkMeaning(std::size_t k) {
  static constexpr const char* kValue[] = {"host holds words of the lexicon",
                                           "host is a bare IP address",
                                           "path is this long",
                                           "host is this long",
                                           "host has this many dots",
                                           "text's lexicon words weigh this much",
                                           "text's lexicon phrases weigh this much",
                                           "text names an organisation",
                                           "text looks like a host name",
                                           "text is an organisation's web address"};
  return "link " + std::to_string(k / 10 + 1) + " of the message: its " + kValue[k % 10];
}

}  // namespace

std::string FeatureMeaning(std::size_t index, bool mail) {
  if (!mail) return index < kWebVectorSize ? WebMeaning(index) : std::string();
  if (index >= kMailVectorSize) return std::string();
  // Positions after the mail page part: the first is the attachment flag and the rest are link
  // records, starting at LinkMeaning's k = 0.
  if (index >= kMailPageVectorSize) {
    const std::size_t k = index - kMailPageVectorSize;
    if (k == 0) return "an attachment has the name of a program (.exe, .com, .iso, .msi, .dat)";
    return LinkMeaning(k - 1);
  }
  // The mail page part is the web layout without its URL record. Positions from kUrlRecordBegin on
  // are shifted past that record, so mail position kUrlRecordBegin reads as web position
  // kUrlRecordBegin + kUrlRecordSize.
  return WebMeaning(index < kUrlRecordBegin ? index : index + kUrlRecordSize);
}

}  // namespace pelmix::hostkit
