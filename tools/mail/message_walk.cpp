/*
 * Parses one message with GMime and walks its MIME tree depth first. The walk passes subjects,
 * decoded text, images, attachments and each new link from text/plain parts to a MessageSink. It
 * counts parts and links and records every limit hit and parser warning as bits in a WalkReport.
 * WalkMessage first measures how much of the message's structure fits the budget. It then parses
 * only that prefix, in place from the buffer's byte array, and runs a Walker over the result. The
 * Walker refills one data string for each part and hands it to the sink, and reads through one
 * fixed piece.
 */
#include "tools/mail/message_walk.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "tools/mail/link_finder.h"
#include "tools/mail/structure_budget.h"

namespace pelmix::mail {
namespace {

// 64 << 10 is 65536 bytes per read.
constexpr std::size_t kDecodeChunkBytes = 64u << 10;

// Charsets tried, in order, for header bytes that no encoded word declares.
const char* kFallbackCharsets[] = {"UTF-8", "windows-1252", nullptr};

void EnsureGMime() {
  static std::once_flag once;
  // call_once runs g_mime_init only once, even when several threads walk messages at the same
  // time.
  std::call_once(once, [] { g_mime_init(); });
}

// Holds one GObject reference.
template <typename T>
class Ref {
 public:
  // Takes over a reference the caller already holds; it adds none, and releases it on destruction.
  explicit Ref(T* object = nullptr) : object_(object) {}
  ~Ref() {
    if (object_ != nullptr) g_object_unref(object_);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return object_; }

 private:
  T* object_;
};

struct GFree {
  void operator()(void* p) const { g_free(p); }
};

struct OptionsFree {
  void operator()(GMimeParserOptions* options) const { g_mime_parser_options_free(options); }
};

void OnParserWarning(gint64, GMimeParserWarning warning, const gchar*, gpointer user) {
  const auto code = static_cast<unsigned>(warning);
  // Each code below 32 sets its own bit, so code 5 sets 0x20; higher codes are not recorded.
  if (code < 32) static_cast<WalkReport*>(user)->warnings |= 1u << code;
}

std::string BareType(GMimeObject* object) {
  // A part without a content type counts as application/octet-stream. The type is lowercased, so
  // "Text/HTML" matches "text/html".
  std::string type = "application/octet-stream";
  if (GMimeContentType* contentType = g_mime_object_get_content_type(object)) {
    std::unique_ptr<char, GFree> mime(g_mime_content_type_get_mime_type(contentType));
    if (mime) type = mime.get();
  }
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return type;
}

// The file name from the disposition, else the older content-type "name"; nullptr when none.
const char* FileName(GMimeObject* object) {
  const char* name = g_mime_object_get_content_disposition_parameter(object, "filename");
  // An empty filename counts as absent, so the content-type name is tried next.
  if (name == nullptr || *name == '\0') {
    name = g_mime_object_get_content_type_parameter(object, "name");
  }
  return name != nullptr && *name != '\0' ? name : nullptr;
}

bool IsAttachment(GMimeObject* object, const char* name) {
  // A part with a file name counts as an attachment even when its disposition says inline.
  if (name != nullptr) return true;
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
  return disposition != nullptr && g_mime_content_disposition_is_attachment(disposition);
}

// A converter to UTF-8, or nullptr when the text is meant as UTF-8 or ASCII already, or the
// charset is unknown: then the bytes are passed as they are.
GMimeFilter* ConverterFrom(const char* charset) {
  const char* canonical = g_mime_charset_canon_name(charset);
  // An unknown charset gives nullptr from the canonical lookup, and its bytes are then passed
  // unconverted.
  if (canonical == nullptr || g_ascii_strcasecmp(canonical, "utf-8") == 0 ||
      g_ascii_strcasecmp(canonical, "us-ascii") == 0) {
    return nullptr;
  }
  return g_mime_filter_charset_new(charset, "UTF-8");
}

// At most `max` bytes of `text`, not ending inside a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

class Walker {
 public:
  Walker(MessageSink& sink, const MailLimits& limits, WalkReport& report)
      : sink_(sink), limits_(limits), report_(report) {}

  void Message(GMimeMessage* message, int depth) {
    // Message is entered from Object at depth + 1 as well, so the depth is checked here too.
    if (depth > limits_.maxDepth) {
      Hit(Limit::kDepth);
      return;
    }
    if (const char* subject = g_mime_message_get_subject(message)) {
      std::string_view text(subject);
      if (text.size() > limits_.maxSubjectBytes) {
        text = CutUtf8(text, limits_.maxSubjectBytes);
        Hit(Limit::kSubjectSize);
      }
      sink_.Subject(text, depth);
    }
    if (GMimeObject* body = g_mime_message_get_mime_part(message)) Object(body, depth);
  }

 private:
  void Hit(Limit limit) { report_.limits |= Bit(limit); }

  void Object(GMimeObject* object, int depth) {
    if (stopped_) return;
    if (depth > limits_.maxDepth) {
      Hit(Limit::kDepth);
      return;
    }
    // The parts limit ends the whole walk through stopped_. The depth limit only skips the subtree
    // that is too deep.
    if (report_.parts >= limits_.maxParts) {
      Hit(Limit::kParts);
      stopped_ = true;
      return;
    }
    ++report_.parts;
    if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(object);
      const int count = g_mime_multipart_get_count(multipart);
      for (int i = 0; i < count && !stopped_; ++i) {
        Object(g_mime_multipart_get_part(multipart, i), depth + 1);
      }
    } else if (GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      const char* name = FileName(object);
      // The embedded message is reported as an attachment first and is then walked as a message of
      // its own.
      if (IsAttachment(object, name)) MessageAttachment(object, inner, name, depth);
      if (inner != nullptr) Message(inner, depth + 1);
    } else if (GMIME_IS_PART(object)) {
      Leaf(GMIME_PART(object), depth);
    }
  }

  void Leaf(GMimePart* part, int depth) {
    GMimeObject* object = GMIME_OBJECT(part);
    type_ = BareType(object);
    const char* name = FileName(object);
    const bool attachment = IsAttachment(object, name);
    const bool image = type_.starts_with("image/");
    // Text is read as the message's own text only when it is no attachment. An image can be both,
    // and then reaches the sink twice.
    const bool text = !attachment && type_.starts_with("text/");
    if (!attachment && !image && !text) return;

    PartInfo info;
    info.contentType = type_;
    info.depth = depth;
    const char* charset =
        text ? g_mime_object_get_content_type_parameter(object, "charset") : nullptr;
    if (charset != nullptr) info.charset = charset;
    // charset is read only for non-attachment text, so text attachments are never converted; the
    // converter is released when Leaf returns, after Decode has used it.
    Ref<GMimeFilter> converter(charset != nullptr ? ConverterFrom(charset) : nullptr);
    info.converted = converter.get() != nullptr;
    // Text attachments are read as text too: their line ends go the same way.
    info.cut = !Decode(part, converter.get(), type_.starts_with("text/"));
    if (info.cut) Hit(Limit::kPartSize);
    if (attachment) sink_.Attachment(name != nullptr ? name : "", data_, info);
    if (image) sink_.Image(data_, info);
    if (text) {
      sink_.Text(data_, info);
      if (type_ == "text/plain") Links();
    }
  }

  // An embedded message with a file name or an attachment disposition is an attachment too;
  // its data is the message as GMime writes it back out.
  void MessageAttachment(GMimeObject* object, GMimeMessage* inner, const char* name, int depth) {
    type_ = BareType(object);
    PartInfo info;
    info.contentType = type_;
    info.depth = depth;
    data_.clear();
    if (inner != nullptr) {
      Ref<GMimeStream> out(g_mime_stream_mem_new());
      // The whole embedded message is written to memory before it is cut, so the memory it uses
      // grows with its size, not with maxPartBytes.
      g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, out.get());
      const GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
      std::size_t size = bytes->len;
      if (size > limits_.maxPartBytes) {
        size = limits_.maxPartBytes;
        info.cut = true;
        Hit(Limit::kPartSize);
      }
      data_.assign(reinterpret_cast<const char*>(bytes->data), size);
    }
    sink_.Attachment(name != nullptr ? name : "", data_, info);
  }

  // Fills data_ with the part's transfer-decoded (and converted) content, text with LF line
  // ends (a text's meaning does not depend on how the message was stored); false when it was
  // cut at the part budget.
  bool Decode(GMimePart* part, GMimeFilter* converter, bool text) {
    data_.clear();
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    // A part without content gives empty data and does not count as cut.
    if (content == nullptr) return true;
    GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
    if (raw == nullptr) return true;
    // The stream is reset so that the decode starts at the content's beginning.
    g_mime_stream_reset(raw);
    Ref<GMimeStream> filtered(g_mime_stream_filter_new(raw));
    GMimeStreamFilter* chain = GMIME_STREAM_FILTER(filtered.get());
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    // Other encodings (7bit, 8bit, binary) are read through without a decoder.
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 ||
        encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
        encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
      Ref<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
      g_mime_stream_filter_add(chain, decoder.get());
    }
    // The filters run in the order they are added: transfer decoding, then charset conversion,
    // then line ends.
    if (converter != nullptr) g_mime_stream_filter_add(chain, converter);
    if (text) {
      Ref<GMimeFilter> lineEnds(g_mime_filter_dos2unix_new(FALSE));
      g_mime_stream_filter_add(chain, lineEnds.get());
    }

    const std::size_t max = limits_.maxPartBytes;
    // Read into a piece of its own and appended: growing data_ by a piece and reading into it
    // would zero the whole piece first, 64 KB for every part however small.
    if (!piece_) piece_ = std::make_unique_for_overwrite<char[]>(kDecodeChunkBytes);
    for (;;) {
      // One byte past the budget tells a cut part from one that fits exactly.
      const std::size_t want = std::min(kDecodeChunkBytes, max - data_.size() + 1);
      const ssize_t n = g_mime_stream_read(filtered.get(), piece_.get(), want);
      // A read error also ends the part as not cut, keeping what was read so far.
      if (n <= 0) return true;
      data_.append(piece_.get(), static_cast<std::size_t>(n));
      if (data_.size() > max) {
        data_.resize(max);
        return false;
      }
    }
  }

  void Links() {
    FindLinks(
        data_,
        [this](std::string_view link) {
          // Links are cut before the duplicate check, so two long links that share their first
          // maxLinkBytes count as one.
          if (link.size() > limits_.maxLinkBytes) {
            link = link.substr(0, limits_.maxLinkBytes);
            Hit(Limit::kLinkSize);
          }
          std::string key(link);
          // A repeated link is neither counted nor sent again, and it does not hit the link limit.
          // seen_ lives as long as the Walker, which is one message.
          if (seen_.contains(key)) return;
          if (seen_.size() >= limits_.maxLinks) {
            Hit(Limit::kLinks);
            return;
          }
          seen_.insert(std::move(key));
          ++report_.links;
          sink_.Url(link);
        },
        scratch_);
  }

  MessageSink& sink_;
  const MailLimits& limits_;
  WalkReport& report_;
  bool stopped_ = false;
  std::string type_;
  std::string data_;               // the current part, reused from part to part
  std::unique_ptr<char[]> piece_;  // what one read of a part's stream gives
  std::string scratch_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

WalkReport WalkMessage(const MessageBuffer& message, MessageSink& sink, const MailLimits& limits) {
  EnsureGMime();
  WalkReport report;
  // The message buffer's own cut is carried into the report as the message-size limit.
  if (message.cut()) report.limits |= Bit(Limit::kMessageSize);
  const StructureCut cut = MeasureStructure(message.bytes(), limits);
  report.limits |= cut.limit;
  // cut.length is how much of the message is parsed, and its limit bits join the report's.
  report.bytes = cut.length;

  // GMime reads the bytes where they are; the parsed parts refer to ranges of them.
  Ref<GMimeStream> whole(g_mime_stream_mem_new_with_byte_array(message.array()));
  // The stream must not free the byte array, because the MessageBuffer owns it. The parsed parts
  // refer to its bytes, so the buffer must stay whole until the walk below is done.
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(whole.get()), FALSE);
  // The substream stops the parser at cut.length, so bytes past the structure budget are never
  // parsed.
  Ref<GMimeStream> stream(g_mime_stream_substream(whole.get(), 0, static_cast<gint64>(cut.length)));
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  std::unique_ptr<GMimeParserOptions, OptionsFree> options(g_mime_parser_options_new());
  // The callback gets the address of the local report, which outlives the parser and its options.
  g_mime_parser_options_set_warning_callback(options.get(), OnParserWarning, &report);
  g_mime_parser_options_set_fallback_charsets(options.get(), kFallbackCharsets);
  Ref<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), options.get()));
  if (parsed.get() == nullptr) {
    // A failed parse is told apart by its cause: no bytes at all, no byte inside the structure
    // budget, or bytes that hold no header.
    report.error = message.size() == 0 ? "empty message"
                   : cut.length == 0   ? "the first header line is over the structure budget"
                                       : "no message header found";
    return report;
  }
  report.readable = true;
  // A fresh Walker for each message starts with stopped_ false and no links seen.
  Walker(sink, limits, report).Message(parsed.get(), 0);
  return report;
}

WalkReport WalkMessage(std::string_view message, MessageSink& sink, const MailLimits& limits) {
  MessageBuffer buffer(limits.maxMessageBytes);
  // The text is copied into a buffer with the message budget, so a message that is too long is cut
  // and marked the same way a streamed one would be.
  buffer.Take(message);
  return WalkMessage(buffer, sink, limits);
}

std::vector<std::string_view> LimitNames(std::uint32_t limits) {
  std::vector<std::string_view> names;
  for (int i = 0; i < kLimitCount; ++i) {
    // Each limit is the single bit 1 << i, so names come out in bit order.
    const auto limit = static_cast<Limit>(1u << i);
    if ((limits & Bit(limit)) != 0) names.push_back(LimitName(limit));
  }
  return names;
}

std::vector<std::string_view> WarningNames(std::uint32_t warnings) {
  // The index is the warning code. Code 0 is never looked up, because the loop below starts at 1.
  static constexpr std::string_view kNames[] = {
      "",
      "duplicated header",
      "duplicated parameter",
      "unencoded 8-bit header",
      "invalid content type",
      "invalid encoded word",
      "malformed multipart",
      "truncated message",
      "malformed message",
      "invalid header name",
      "conflicting header",
      "conflicting parameter",
      "multipart without boundary",
      "invalid parameter",
      "invalid address list",
      "nesting overflow",
      "part without content",
      "part without headers or content",
  };
  std::vector<std::string_view> names;
  for (std::uint32_t code = 1; code < 32; ++code) {
    if ((warnings & (1u << code)) == 0) continue;
    // A set code past the table's end is named "unknown warning".
    names.push_back(code < std::size(kNames) ? kNames[code] : "unknown warning");
  }
  return names;
}

}  // namespace pelmix::mail
