/*
 * Implements the libmilter callbacks. Prepare stores the options and services in globals that
 * every callback reads, registers the callbacks and opens the socket; Serve then runs libmilter's
 * loop. OnConnect gives each admitted connection a Connection as libmilter's private data, within
 * a limit kept in an atomic counter. Header and body callbacks feed a MessageCollector created on
 * first use. OnEndOfMessage moves the collector out, judges it on the current service, runs Decide
 * and applies the result in Answer. OnEnvelopeFrom and OnAbort drop a partial message, and OnClose
 * frees the connection and releases its place in the count.
 */
#include "tools/pelmix-milter/milter.h"

#include <libmilter/mfapi.h>

#include <atomic>
#include <memory>
#include <string>

#include "tools/hostkit/mail_scan.h"
#include "tools/pelmix-milter/decision.h"
#include "tools/pelmix-milter/message_collector.h"
#include "tools/servekit/log.h"

namespace pelmix::milter {
namespace {

using servekit::Log;

const Options* gOptions = nullptr;
const servekit::ServiceHolder* gServices = nullptr;
// The number of admitted connections, shared by the callbacks of all connections.
std::atomic<unsigned> gConnections{0};

// One SMTP connection: at most one message at a time, dropped at its end so that a large one
// does not keep its memory for the rest of the connection.
struct Connection {
  std::unique_ptr<MessageCollector> message;

  MessageCollector& Current() {
    // Created lazily, so a message starts with the first header or body callback after a reset and
    // is capped at maxMessage kept bytes.
    if (!message) message = std::make_unique<MessageCollector>(gOptions->maxMessage);
    return *message;
  }
};

Connection* Of(SMFICTX* ctx) { return static_cast<Connection*>(smfi_getpriv(ctx)); }

// libmilter's API takes char* where it means const char*.
char* Text(const char* text) { return const_cast<char*>(text); }

std::string QueueId(SMFICTX* ctx) {
  // The macro "i" holds the queue id. It passes through HeaderSafe with a 64-byte bound before it
  // reaches a log line.
  const char* id = smfi_getsymval(ctx, Text("i"));
  return id != nullptr ? HeaderSafe(id, 64) : std::string("(no queue id)");
}

sfsistat OnConnect(SMFICTX* ctx, char*, _SOCK_ADDR*) {
  // fetch_add returns the count before this connection. With a limit of 48 and 48 already
  // admitted, 48 >= 48, so the claim is undone and the connection refused. Claiming and checking
  // in one atomic step keeps two connections from both taking the last place.
  if (gConnections.fetch_add(1) >= gOptions->maxConnections) {
    gConnections.fetch_sub(1);
    Log("refused a connection: already serving " + std::to_string(gOptions->maxConnections));
    return SMFIS_TEMPFAIL;
  }
  // The Connection belongs to libmilter's private data until OnClose deletes it.
  smfi_setpriv(ctx, new Connection);
  return SMFIS_CONTINUE;
}

sfsistat OnEnvelopeFrom(SMFICTX* ctx, char**) {
  // A new envelope starts a new message, so leftovers from an earlier one cannot mix into it.
  if (Connection* c = Of(ctx)) c->message.reset();
  return SMFIS_CONTINUE;
}

sfsistat OnHeader(SMFICTX* ctx, char* name, char* value) {
  Connection* c = Of(ctx);
  // A context with no Connection, such as one whose connect was refused, gets a temporary failure.
  if (c == nullptr) return SMFIS_TEMPFAIL;
  // Null name or value pointers are passed on as empty text.
  c->Current().Header(name != nullptr ? name : "", value != nullptr ? value : "");
  return SMFIS_CONTINUE;
}

sfsistat OnEndOfHeaders(SMFICTX* ctx) {
  Connection* c = Of(ctx);
  if (c == nullptr) return SMFIS_TEMPFAIL;
  c->Current().EndOfHeaders();
  return SMFIS_CONTINUE;
}

sfsistat OnBody(SMFICTX* ctx, unsigned char* bytes, size_t size) {
  Connection* c = Of(ctx);
  if (c == nullptr) return SMFIS_TEMPFAIL;
  c->Current().Body({reinterpret_cast<const char*>(bytes), size});
  return SMFIS_CONTINUE;
}

// Removes every field `name` the sender wrote (`count` of them), the last first so that the
// indices of the ones before it stay as they were.
void RemoveIncoming(SMFICTX* ctx, const char* name, std::size_t count) {
  // Header indices in smfi_chgheader start at 1, and a null value deletes the field. With a count
  // of 0 the loop does not run, and a failure is only logged before the next field is tried.
  for (std::size_t i = count; i >= 1; --i) {
    if (smfi_chgheader(ctx, Text(name), static_cast<int>(i), nullptr) != MI_SUCCESS) {
      Log("the MTA did not let the incoming " + std::string(name) + " go");
    }
  }
}

void AddField(SMFICTX* ctx, const char* name, const std::string& value) {
  // An empty value adds nothing, so when there are no reasons the incoming X-Pelmix-Reasons fields
  // are still removed but none is added.
  if (!value.empty() && smfi_addheader(ctx, Text(name), Text(value.c_str())) != MI_SUCCESS) {
    Log("the MTA did not take the " + std::string(name) + " header");
  }
}

sfsistat Answer(SMFICTX* ctx, const Decision& decision, const MessageCollector& message) {
  // A reject or tempfail returns before any header is touched.
  if (decision.reply == Reply::kReject) {
    smfi_setreply(ctx, Text(kRejectCode), Text(kRejectStatus), Text(kRejectText));
    return SMFIS_REJECT;
  }
  if (decision.reply == Reply::kTempfail) {
    smfi_setreply(ctx, Text(kTempfailCode), Text(kTempfailStatus), Text(kTempfailText));
    return SMFIS_TEMPFAIL;
  }
  // The sender's own verdict and reasons go first: only ours may stand.
  RemoveIncoming(ctx, kVerdictHeader, message.verdictHeaders());
  RemoveIncoming(ctx, kReasonsHeader, message.reasonsHeaders());
  AddField(ctx, kVerdictHeader, decision.header);
  AddField(ctx, kReasonsHeader, decision.reasonsHeader);
  if (decision.quarantine) {
    const std::string reason = "pelmix: " + decision.reason;
    if (smfi_quarantine(ctx, Text(reason.c_str())) != MI_SUCCESS) {
      Log("the MTA did not quarantine " + QueueId(ctx));
    }
  }
  return SMFIS_ACCEPT;
}

sfsistat OnEndOfMessage(SMFICTX* ctx) {
  Connection* c = Of(ctx);
  if (c == nullptr) return SMFIS_TEMPFAIL;
  // Moving the collector out frees it when this callback returns, whatever the result, so the
  // connection keeps no memory from this message.
  const std::unique_ptr<MessageCollector> message = std::move(c->message);
  if (message) message->Finish();
  // With no header or body callbacks, an empty collector with no room stands in and the engine
  // judges an empty message.
  MessageCollector empty(0);
  const MessageCollector& collected = message ? *message : empty;

  // The service current now judges the whole message, even when a reload swaps it meanwhile.
  const std::shared_ptr<const servekit::ServingService> service = gServices->Current();
  hostkit::MailScanOptions scan;
  scan.level = gOptions->level;
  // Reasons are computed only when they were asked for and the service has an explainer.
  const bool explain = gOptions->reasons && service->explainer;
  scan.features = explain;  // the vector the reasons are computed from
  hostkit::Judgement judgement =
      hostkit::ScanMessage(*service->mail.Get(), collected.message(), scan);
  if (explain) hostkit::ExplainJudgement(*service->explainer, true, judgement);
  const Decision decision = Decide(judgement, collected.message().cut(), *gOptions);
  // Only messages with a reason are logged: errors, phishing and cut clean messages. A clean whole
  // message leaves no log line.
  if (!decision.reason.empty()) {
    Log(QueueId(ctx) + ": " + decision.reason + " (" + std::to_string(collected.totalBytes()) +
        " bytes)");
  }
  return Answer(ctx, decision, collected);
}

sfsistat OnAbort(SMFICTX* ctx) {
  if (Connection* c = Of(ctx)) c->message.reset();
  return SMFIS_CONTINUE;
}

sfsistat OnClose(SMFICTX* ctx) {
  if (Connection* c = Of(ctx)) {
    // Only admitted connections have private data, so each decrement here matches the increment
    // that OnConnect kept.
    delete c;
    smfi_setpriv(ctx, nullptr);
    gConnections.fetch_sub(1);
  }
  return SMFIS_CONTINUE;
}

}  // namespace

std::string Prepare(const Options& options, const servekit::ServiceHolder& services) {
  // The callbacks read these pointers, so they are set before registration, and both objects must
  // outlive Serve.
  gOptions = &options;
  gServices = &services;
  smfiDesc description{};
  description.xxfi_name = Text("pelmix");
  description.xxfi_version = SMFI_VERSION;
  // These flags let the callbacks use smfi_addheader, smfi_chgheader and smfi_quarantine.
  description.xxfi_flags = SMFIF_ADDHDRS | SMFIF_CHGHDRS | SMFIF_QUARANTINE;
  description.xxfi_connect = OnConnect;
  description.xxfi_envfrom = OnEnvelopeFrom;
  description.xxfi_header = OnHeader;
  description.xxfi_eoh = OnEndOfHeaders;
  description.xxfi_body = OnBody;
  description.xxfi_eom = OnEndOfMessage;
  description.xxfi_abort = OnAbort;
  description.xxfi_close = OnClose;

  // libmilter keeps the pointer it is given.
  static std::string socket;
  // static, because libmilter keeps the pointer after Prepare returns.
  socket = options.socket;
  if (smfi_setconn(socket.data()) != MI_SUCCESS) return "bad socket " + options.socket;
  if (smfi_settimeout(options.timeout) != MI_SUCCESS) return "bad timeout";
  // Raises libmilter's limit on a single command so that large header fields do not drop the
  // session.
  smfi_setmaxdatasize(kMaxCommandBytes);
  if (smfi_register(description) != MI_SUCCESS) return "libmilter refused the filter";
  // true asks libmilter to remove an existing unix socket file before listening.
  if (smfi_opensocket(true) != MI_SUCCESS) return "cannot listen on " + options.socket;
  return {};
}

// Any result other than MI_SUCCESS counts as a failure.
bool Serve() { return smfi_main() == MI_SUCCESS; }

}  // namespace pelmix::milter
