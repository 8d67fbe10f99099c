#include "cli/client.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "cli/config.h"
#include "cli/console_printer.h"
#include "common/format.h"
#include "common/json_reader.h"
#include "common/schema_json.h"
#include "common/utf8.h"

namespace halvane::cli {

using common::Error;
using common::Format;
using common::Result;
using common::Status;
using common::StatusCode;
using Json = nlohmann::json;

namespace {

// ---------------------------------------------------------------------------
// Reply decoding

// Each reader leaves `out` alone for an absent or null key and fails on a
// value of the wrong type.
using common::ReadJsonMember;

bool ReadStringList(const Json& obj, const char* key, std::vector<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  out.clear();
  for (const Json& v : *it) {
    if (v.is_null()) {
      out.emplace_back();
    } else if (v.is_string()) {
      out.push_back(v.get<std::string>());
    } else {
      return false;
    }
  }
  return true;
}

bool ReadResponseError(const Json& obj, std::optional<ResponseError>& out) {
  auto it = obj.find("error");
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  ResponseError e;
  if (!ReadJsonMember(*it, "message", e.Message) || !ReadJsonMember(*it, "row", e.Row) ||
      !ReadJsonMember(*it, "column", e.Column)) {
    return false;
  }
  // Services send the code as a string or as a number; either keeps the
  // message readable.
  if (auto code = it->find("code"); code != it->end() && code->is_number()) {
    e.Code = code->dump();
  } else if (!ReadJsonMember(*it, "code", e.Code)) {
    return false;
  }
  out = std::move(e);
  return true;
}

// A JSON null body decodes as an empty object; any other non-object fails.
bool IsRecord(const Json& body) { return body.is_object() || body.is_null(); }

Error NotDecoded(const char* what) {
  return Error::InvalidArgument(Format("the reply is not a valid {}", what));
}

// Whether a JSON number's value lies beyond the largest double (a tiny value
// reads as 0 and is fine).
bool TooLargeForDouble(std::string_view number) {
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range either way: the decimal magnitude tells which way.
  size_t i = number.empty() || number[0] != '-' ? 0 : 1;
  int64_t magnitude = 0;
  bool significant = false;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    significant = significant || number[i] != '0';
    if (significant) ++magnitude;
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      if (significant) continue;
      if (number[i] != '0') significant = true;
      if (!significant) --magnitude;
    }
  }
  if (i + 1 < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    int64_t exponent = 0;
    std::from_chars(number.data() + i + 1 + (number[i + 1] == '+' ? 1 : 0),
                    number.data() + number.size(), exponent);
    magnitude += std::clamp<int64_t>(exponent, -100000, 100000);
  }
  return magnitude > 0;
}

constexpr std::string_view kTokenHeader = "x-auth-token";

// What a reply says when it failed without saying why.
constexpr std::string_view kFailedWithoutMessage =
    "The service reported a failure without a message.";
// What a 2xx reply says whose body is no envelope of the service's (it has no
// "success").
constexpr std::string_view kSuccessNotSaid = "The reply did not say whether the request succeeded.";

// Reads a reply once, keeping the first kMaxRows rows of a top-level "data"
// array and counting the rest as they go by. A reply that is not strict JSON
// only for a bad value is read again in its tolerant form.
Result<ReplyDocument> ReadReply(const std::string& text) {
  ReplyDocument doc;
  auto parse = [&](std::string_view json) {
    doc.rows = 0;
    bool in_data = false;
    return common::ParseJson(
        json, common::kMaxJsonDepth, [&](int depth, Json::parse_event_t event, const Json& value) {
          using Event = Json::parse_event_t;
          if (depth == 1 && event == Event::key) in_data = value == "data";
          if (!in_data || depth != 2) return true;
          if (event != Event::array_end && event != Event::object_end && event != Event::value) {
            return true;
          }
          return ++doc.rows <= kMaxRows;
        });
  };
  auto parsed = parse(text);
  if (!parsed.ok()) {
    std::string tolerant = TolerantJsonText(text);
    if (tolerant == text) return std::move(parsed).error();
    parsed = parse(tolerant);
    if (!parsed.ok()) return std::move(parsed).error();
  }
  doc.body = std::move(*parsed);
  return doc;
}

}  // namespace

std::string EchoBody(std::string_view body, size_t limit) {
  size_t cut = std::min(limit, body.size());
  // Never inside a UTF-8 sequence: back up over continuation bytes.
  while (cut > 0 && cut < body.size() && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  std::string echo = common::EscapeControlChars(body.substr(0, cut), /*keep_line_breaks=*/true);
  if (cut < body.size()) echo += Format("\n({} more bytes not shown)", body.size() - cut);
  return echo;
}

std::string TolerantJsonText(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  bool in_string = false;
  size_t len = 1;
  for (size_t i = 0; i < body.size(); i += len) {
    const char c = body[i];
    len = 1;
    if (in_string) {
      if (c == '\\' && i + 1 < body.size() && static_cast<unsigned char>(body[i + 1]) < 0x80) {
        out.append(body.substr(i, 2));
        len = 2;
      } else if (c == '"') {
        in_string = false;
        out.push_back(c);
      } else {
        common::AppendUtf8(out, common::DecodeUtf8At(body, i, &len));  // invalid: U+FFFD
      }
    } else if (c == '"') {
      in_string = true;
      out.push_back(c);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      len = body.find_first_not_of("0123456789+-.eE", i) - i;
      std::string_view number = body.substr(i, len);
      if (TooLargeForDouble(number)) {
        out += '"';
        out += number;  // only digits, signs, points and exponents: a valid string
        out += '"';
      } else {
        out += number;
      }
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Result<FailureResponse> DecodeFailureResponse(const Json& body) {
  FailureResponse r;
  if (!IsRecord(body)) return NotDecoded("envelope");
  if (body.is_null()) return r;
  if (!ReadJsonMember(body, "success", r.Success) || !ReadResponseError(body, r.Error)) {
    return NotDecoded("envelope");
  }
  return r;
}

Result<SqlResponse> DecodeSqlResponse(Json body) {
  SqlResponse r;
  if (!IsRecord(body)) return NotDecoded("SQL reply");
  if (body.is_null()) return r;
  if (!ReadJsonMember(body, "success", r.Success) || !ReadResponseError(body, r.Error) ||
      !ReadStringList(body, "column_names", r.ColumnNames) ||
      !ReadStringList(body, "column_types", r.ColumnTypes) ||
      !ReadJsonMember(body, "time_ms", r.TimeMs) ||
      !ReadJsonMember(body, "transaction", r.Transaction)) {
    return NotDecoded("SQL reply");
  }
  // Each row's values move out of the document, so that they are held once.
  if (auto it = body.find("data"); it != body.end() && !it->is_null()) {
    if (!it->is_array()) return NotDecoded("SQL reply");
    auto& rows = it->get_ref<Json::array_t&>();
    r.Data.reserve(rows.size());
    for (Json& row : rows) {
      if (row.is_null()) {
        r.Data.emplace_back();
        continue;
      }
      if (!row.is_array()) return NotDecoded("SQL reply");
      r.Data.push_back(std::move(row.get_ref<Json::array_t&>()));
      // The room a row's list grew into while it was read is given back:
      // the reply is still held while its table is printed.
      r.Data.back().shrink_to_fit();
      row = nullptr;
    }
    // Emptied here: the document's teardown would first move every element
    // of a list onto a list of its own.
    rows.clear();
  }
  r.RowCount = r.Data.size();
  return r;
}

Result<SchemaResponse> DecodeSchemaResponse(const Json& body) {
  SchemaResponse r;
  if (!IsRecord(body)) return NotDecoded("schema reply");
  if (body.is_null()) return r;
  if (!ReadJsonMember(body, "success", r.Success)) return NotDecoded("schema reply");
  if (auto it = body.find("schema"); it != body.end() && !it->is_null()) {
    if (!it->is_object()) return NotDecoded("schema reply");
    r.Schema = *it;
  }
  return r;
}

Result<VerifyIdentityTokenResponse> DecodeVerifyIdentityTokenResponse(const Json& body) {
  VerifyIdentityTokenResponse r;
  if (!IsRecord(body)) return NotDecoded("token reply");
  if (body.is_null()) return r;
  if (!ReadJsonMember(body, "success", r.Success) || !ReadJsonMember(body, "user_id", r.UserId) ||
      !ReadJsonMember(body, "username", r.Username)) {
    return NotDecoded("token reply");
  }
  return r;
}

Result<common::DatabaseSchemaFetcherPtr> SchemaFromWire(const Json& schema) {
  auto decoded = common::ServerDatabaseSchemaFromJson(schema);
  if (!decoded.ok()) return Error::Service("Could not parse response.");
  return common::DatabaseSchemaFetcherPtr(
      common::NewFrontendDatabaseSchema(decoded->ToCommonType()));
}

HalvaneClient::HalvaneClient(const std::string& domain, int port, bool http, std::string token,
                             bool debug, consolePrinter& printer, int64_t timeout_ms)
    : token_(std::move(token)), debug_(debug), printer_(printer), timeout_ms_(timeout_ms) {
  const char* scheme = http ? "http" : "https";
  int default_port = http ? 80 : 443;
  url_ = port == default_port ? Format("{}://{}", scheme, domain)
                              : Format("{}://{}:{}", scheme, domain, port);
  if (debug_) printer_.Println(Format("url: {}", url_));
}

std::string HalvaneClient::token() const {
  std::lock_guard<std::mutex> lock(token_mu_);
  return token_;
}

void HalvaneClient::SetToken(std::string token) {
  std::lock_guard<std::mutex> lock(token_mu_);
  token_ = std::move(token);
}

Result<ReplyDocument> HalvaneClient::sendRequest(const std::string& method, const std::string& path,
                                                 const std::string& body, const HeaderStep& step,
                                                 const common::ExecutionContext& context,
                                                 bool resendable) {
  if (debug_) printer_.Println(Format("{} {}", method, path));

  HttpRequest req{method, url_ + path, body, {}, {}};
  if (step) step(req);
  // The token this request carries, masked in every text made from the
  // reply: a service may echo it back.
  std::vector<std::string> sent_token;
  for (const auto& [name, value] : req.headers) {
    if (common::EqualFold(name, kTokenHeader)) sent_token.push_back(value);
  }
  // A token over plain HTTP to this machine goes straight to it, never to a
  // proxy named in the environment, which would read it in the clear. (Plain
  // HTTP to another host is what --http asks for.)
  if (!sent_token.empty() && net::CheckSecretUrl(req.url) == net::SecretUrl::kAllowed) {
    req.carries_secret = true;
  }
  auto shown = [&](std::string_view text, size_t limit) {
    return MaskSecrets(EchoBody(text, limit), sent_token);
  };

  net::HttpOptions options;
  options.timeout_ms = timeout_ms_;
  options.connect_timeout_ms = kConnectTimeoutMs;
  options.context = context;
  options.max_body_bytes = max_reply_bytes_.load();
  options.resendable = resendable || method == "GET";
  auto response = session_.Send(req, options);
  if (!response.ok()) {
    const Error& error = response.error();
    // Not sent: the host may be the wrong one.
    if (error.kind() == common::ErrorKind::kNetwork && error.code() == StatusCode::kUnavailable &&
        !unreachable_hint_.empty()) {
      return Error::Network(error.code(), Format("{}\n{}", error.message(), unreachable_hint_));
    }
    // A reply the transport could not read (malformed HTTP, or one past the
    // size bound) to a request that may change something: as with a
    // connection that ends before the whole reply, the service may have
    // carried it out.
    if (error.kind() == common::ErrorKind::kService &&
        (error.code() == StatusCode::kUnknown ||
         (!options.resendable && error.code() == StatusCode::kResourceExhausted))) {
      return Error::Network(StatusCode::kUnknown, error.message());
    }
    return std::move(response).error();
  }
  const long status = response->status;
  std::string reply = std::move(response->body);

  // Only the service's own answer tells whether a request that may change
  // something was carried out: any other reply (empty, not the service's
  // envelope, a gateway's page, whatever its status) leaves that unknown,
  // under the message a read gets for it.
  auto not_the_services = [&](std::string message, StatusCode code = StatusCode::kUnknown) {
    if (options.resendable) return Error::Service(code, std::move(message));
    return Error::Network(StatusCode::kUnknown, std::move(message));
  };

  if (reply.empty()) return not_the_services("Empty response");
  if (debug_) printer_.Println(shown(reply, kDebugEchoBytes));

  auto doc = ReadReply(reply);
  Result<FailureResponse> envelope =
      doc.ok() ? DecodeFailureResponse(doc->body) : Result<FailureResponse>(NotDecoded("envelope"));
  if (!envelope.ok()) {
    return not_the_services(Format("Malformed response:\n{}", shown(reply, kMalformedEchoBytes)));
  }
  reply = std::string();  // read: only the document is kept from here on
  // JSON null holds nothing, as an empty body does.
  if (doc->body.is_null()) return not_the_services("Empty response");

  // The service's envelope always says whether it succeeded; a JSON body
  // without that (a gateway's {"message": ...}) is someone else's.
  const auto success = doc->body.find("success");
  const bool services = success != doc->body.end() && success->is_boolean();
  // A failure the service states is known; a success it states under a
  // status that is not one is not.
  auto failure = [&](StatusCode code, std::string message) {
    if (services && !envelope->Success) return Error::Service(code, std::move(message));
    return not_the_services(std::move(message), code);
  };

  std::string message;
  if (!envelope->Success && envelope->Error) {
    message = shown(envelope->Error->Message, kServiceMessageBytes);
  }

  if (status < 200 || (status >= 300 && status < 400)) {
    return failure(StatusCode::kUnknown, Format("Unexpected response code: {}", status));
  }
  if (status < 300) {
    if (envelope->Success) return std::move(*doc);
    // A body without "success" is not the service's: it reported nothing.
    if (message.empty()) message = services ? kFailedWithoutMessage : kSuccessNotSaid;
    return failure(StatusCode::kInvalidArgument, std::move(message));
  }
  const StatusCode code = common::StatusCodeFromHttpStatus(status);
  if (status < 500) return failure(code, message.empty() ? "Unauthorized" : message);
  return failure(code, message.empty() ? "Server error" : message);
}

Result<SqlResponse> HalvaneClient::Sql(const std::string& statement,
                                       const std::string& transaction_id,
                                       const common::ExecutionContext& context, bool read_only) {
  std::string token = this->token();
  auto with_token = [&](HttpRequest& req) {
    req.headers.emplace_back(kTokenHeader, token);
    if (!transaction_id.empty()) req.query.emplace_back("transaction", transaction_id);
  };
  const bool resendable = read_only && transaction_id.empty();
  HV_ASSIGN_OR_RETURN(auto body,
                      sendRequest("POST", "/sql", statement, with_token, context, resendable));
  auto reply = DecodeSqlResponse(std::move(body.body));
  if (!reply.ok()) {
    // The service said it succeeded, but not what it now holds open.
    if (!resendable) return Error::Network(StatusCode::kUnknown, "Could not parse response.");
    return Error::Service("Could not parse response.");
  }
  reply->RowCount = std::max(body.rows, reply->Data.size());
  return reply;
}

Result<std::pair<std::string, std::string>> HalvaneClient::VerifyUser(const std::string& token) {
  auto with_token = [&](HttpRequest& req) { req.headers.emplace_back(kTokenHeader, token); };
  HV_ASSIGN_OR_RETURN(auto body, sendRequest("GET", "/verify_token", "", with_token));
  auto reply = DecodeVerifyIdentityTokenResponse(body.body);
  if (!reply.ok()) return Error::Service("Could not parse response.");
  return std::make_pair(reply->UserId, reply->Username);
}

Result<Json> HalvaneClient::UserSchema(const std::string& token, const std::string& user_id) {
  std::string path = (!token.empty() && !user_id.empty())
                         ? Format("/schema/user/{}", net::PercentEncode(user_id, false))
                         : std::string("/schema");
  auto with_token = [&](HttpRequest& req) { req.headers.emplace_back(kTokenHeader, token); };
  HV_ASSIGN_OR_RETURN(auto body, sendRequest("GET", path, "", with_token));
  auto reply = DecodeSchemaResponse(body.body);
  // A success without a schema has nothing to convert.
  if (!reply.ok() || reply->Schema.is_null()) return Error::Service("Could not parse response.");
  return std::move(reply->Schema);
}

std::shared_ptr<HalvaneClient> NewHalvaneClient(const std::string& domain, int port, bool http,
                                                std::string token, bool debug,
                                                consolePrinter& printer, int64_t timeout_ms) {
  return std::make_shared<HalvaneClient>(domain, port, http, std::move(token), debug, printer,
                                         timeout_ms);
}

}  // namespace halvane::cli
