// HalvaneClient: the console's one connection to the hosted service, over
// HTTP(S) through the shared transport (net/http_client.h). Every reply is a
// JSON object that first passes one envelope check (sendRequest), which turns
// transport, status and service failures into error values with short
// English messages.
//
// Replies are bounded: a body past the size limit is not read, rows past the
// first kMaxRows are counted, not kept, and whatever of a body is echoed
// (a malformed reply, the debug dump) is cut and escaped. One bad value does
// not lose a reply: invalid UTF-8 reads as U+FFFD and a number too large for
// a double as a string of its text.
//
// Thread rules: a client is shared by the statement runner and the schema
// fetch task; each call builds its own request. Calls that come one after
// another share one connection while the service keeps it open; a call that
// comes while another runs takes a connection of its own. Once the service
// has been seen to close a kept connection without saying so, only the
// requests that may go twice (see sendRequest) still take the kept one. The
// token and the time limit may be replaced while calls run.
//
// Error kinds: kNetwork when the service cannot be reached (or the request
// cannot be built; code UNKNOWN when the request went out and no readable
// reply came: the connection ended before the whole reply, or the reply's
// HTTP was malformed), kTimeout when a request runs past the time limit or
// cannot connect within kConnectTimeoutMs, kCancelled when the caller's
// context was cancelled, and kService for every reply that is not a success:
// code INVALID_ARGUMENT for a 2xx reply that says it failed, the code of the
// HTTP status for a 4xx or 5xx one (Unauthorized is UNAUTHENTICATED), and
// UNKNOWN for a reply that is malformed, empty or of another status.
//
// A request that may change something (one that is not resendable) is known
// to have failed only from the service's own answer: its JSON envelope with
// "success" false. Any other reply to it (empty, past the size bound, not
// the envelope, one whose "success" is missing, or true under a status that
// is not a success) is kNetwork with code UNKNOWN, under the message a read
// would get: the service may have carried it out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/database_schema.h"
#include "common/result.h"
#include "net/http_client.h"

namespace halvane::cli {

class consolePrinter;

// Reply records. Keys are lower snake case; keys a record does not name are
// ignored; an absent or null key leaves the field empty, false or 0; a value
// of the wrong JSON type makes the whole decode fail.

struct ResponseError {
  std::string Message;  // "message": becomes the console's error text
  int64_t Row = 0;      // "row"
  int64_t Column = 0;   // "column"
  std::string Code;     // "code": a string, or a number as its text
};

// The envelope read from every reply first.
struct FailureResponse {
  bool Success = false;                // "success"
  std::optional<ResponseError> Error;  // "error"
};

struct SqlResponse {
  bool Success = false;
  std::optional<ResponseError> Error;
  std::vector<std::string> ColumnNames;           // "column_names"
  std::vector<std::string> ColumnTypes;           // "column_types"
  std::vector<std::vector<nlohmann::json>> Data;  // "data": rows of JSON values
  int64_t TimeMs = 0;                             // "time_ms"
  std::string Transaction;                        // "transaction": open transaction id
  // Not a key: the rows of "data", those in Data and those left out (Sql
  // keeps only the first kMaxRows).
  size_t RowCount = 0;
};

// The largest reply body the client reads.
inline constexpr uint64_t kMaxReplyBytes = uint64_t{256} << 20;
// How much of a body is echoed: in "Malformed response" and by --debug; and
// how much of the service's own error message is shown.
inline constexpr size_t kMalformedEchoBytes = 1024;
inline constexpr size_t kDebugEchoBytes = 64 * 1024;
inline constexpr size_t kServiceMessageBytes = 1024;

// At most `limit` bytes of a body (cut at a character), escaped, and a line
// that counts the bytes left out.
std::string EchoBody(std::string_view body, size_t limit);

// The body with what a strict JSON reader refuses but a table can show:
// invalid UTF-8 bytes become U+FFFD and numbers too large for a double
// become strings of their text.
std::string TolerantJsonText(std::string_view body);

// A reply read once: its document, in which a top-level "data" array keeps
// its first kMaxRows elements; `rows` counts all of them.
struct ReplyDocument {
  nlohmann::json body;
  size_t rows = 0;
};

struct SchemaResponse {
  bool Success = false;
  // "schema": the schema in its JSON wire form; null when absent.
  nlohmann::json Schema;
};

struct VerifyIdentityTokenResponse {
  bool Success = false;
  std::string UserId;    // "user_id"
  std::string Username;  // "username"
};

common::Result<FailureResponse> DecodeFailureResponse(const nlohmann::json& body);
// Takes the document: its rows move into Data.
common::Result<SqlResponse> DecodeSqlResponse(nlohmann::json body);
common::Result<SchemaResponse> DecodeSchemaResponse(const nlohmann::json& body);
common::Result<VerifyIdentityTokenResponse> DecodeVerifyIdentityTokenResponse(
    const nlohmann::json& body);

// The schema of a schema reply, in its JSON wire form, as the console's
// schema view (dotted paths name one user table).
common::Result<common::DatabaseSchemaFetcherPtr> SchemaFromWire(const nlohmann::json& schema);

// The rows of a reply that are kept and shown; the rest are only counted.
inline constexpr size_t kMaxRows = 100;

// Connecting to the service is bounded even when requests are not.
inline constexpr int64_t kConnectTimeoutMs = 10000;

// One request as the header step sees it: headers and query parameters may be
// added before it is sent.
using HttpRequest = net::HttpRequest;

class HalvaneClient {
 public:
  using HeaderStep = std::function<void(HttpRequest&)>;

  // Requires: `printer` outlives the client (it receives the debug lines).
  // `timeout_ms` is the time limit of every request; 0 or less means none
  // (only connecting is then bounded).
  HalvaneClient(const std::string& domain, int port, bool http, std::string token, bool debug,
                consolePrinter& printer, int64_t timeout_ms);
  HalvaneClient(const HalvaneClient&) = delete;
  HalvaneClient& operator=(const HalvaneClient&) = delete;

  const std::string& url() const { return url_; }
  std::string token() const;
  void SetToken(std::string token);
  // A line added to the message of a request that could not reach the host
  // (say, which flags choose another). Set before calls start.
  void SetUnreachableHint(std::string hint) { unreachable_hint_ = std::move(hint); }

  // Replies longer than this are refused (kMaxReplyBytes unless set).
  void SetMaxReplyBytes(uint64_t limit) { max_reply_bytes_.store(limit); }

  // One request to the base URL plus `path`; the reply after the envelope
  // and status checks. Cancelling `context` aborts the request at once.
  // A GET, or a request marked `resendable`, changes nothing at the service:
  // it goes once more when the kept connection closes before any reply.
  common::Result<ReplyDocument> sendRequest(const std::string& method, const std::string& path,
                                            const std::string& body, const HeaderStep& step,
                                            const common::ExecutionContext& context = {},
                                            bool resendable = false);

  // POST /sql with the statement as the body; ?transaction=<id> when an id is
  // given. `read_only`: the statement is a query outside a transaction.
  common::Result<SqlResponse> Sql(const std::string& statement, const std::string& transaction_id,
                                  const common::ExecutionContext& context = {},
                                  bool read_only = false);
  // GET /verify_token with `token`; the user id and user name.
  common::Result<std::pair<std::string, std::string>> VerifyUser(const std::string& token);
  // GET /schema/user/<id> (both token and user id given) or /schema; the
  // schema object of the reply in its JSON wire form.
  common::Result<nlohmann::json> UserSchema(const std::string& token, const std::string& user_id);

 private:
  std::string url_;
  mutable std::mutex token_mu_;
  std::string token_;  // guarded by token_mu_
  bool debug_;
  consolePrinter& printer_;
  const int64_t timeout_ms_;
  std::string unreachable_hint_;
  net::HttpSession session_;  // one connection for the run
  std::atomic<uint64_t> max_reply_bytes_{kMaxReplyBytes};
};

std::shared_ptr<HalvaneClient> NewHalvaneClient(const std::string& domain, int port, bool http,
                                                std::string token, bool debug,
                                                consolePrinter& printer, int64_t timeout_ms);

}  // namespace halvane::cli
