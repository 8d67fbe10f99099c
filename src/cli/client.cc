#include "cli/client.h"

#include "cli/console_printer.h"
#include "common/format.h"
#include "common/json_reader.h"

namespace halvane::cli {

using common::Error;
using common::Format;
using common::Result;
using common::Status;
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
      !ReadJsonMember(*it, "column", e.Column) || !ReadJsonMember(*it, "code", e.Code)) {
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

// The parsed body, or a discarded value when it is not JSON or nests too deep.
Json ParseBody(const std::string& text) {
  auto parsed = common::ParseJson(text);
  return parsed.ok() ? std::move(*parsed) : Json(Json::value_t::discarded);
}

}  // namespace

Result<FailureResponse> DecodeFailureResponse(const Json& body) {
  FailureResponse r;
  if (!IsRecord(body)) return NotDecoded("envelope");
  if (body.is_null()) return r;
  if (!ReadJsonMember(body, "success", r.Success) || !ReadResponseError(body, r.Error)) {
    return NotDecoded("envelope");
  }
  return r;
}

Result<SqlResponse> DecodeSqlResponse(const Json& body) {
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
  if (auto it = body.find("data"); it != body.end() && !it->is_null()) {
    if (!it->is_array()) return NotDecoded("SQL reply");
    for (const Json& row : *it) {
      if (row.is_null()) {
        r.Data.emplace_back();
        continue;
      }
      if (!row.is_array()) return NotDecoded("SQL reply");
      r.Data.emplace_back(row.begin(), row.end());
    }
  }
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

HalvaneClient::HalvaneClient(const std::string& domain, int port, bool http, std::string token,
                             bool debug, consolePrinter& printer, int64_t timeout_ms)
    : token_(std::move(token)), debug_(debug), printer_(printer), timeout_ms_(timeout_ms) {
  const char* scheme = http ? "http" : "https";
  int default_port = http ? 80 : 443;
  url_ = port == default_port ? Format("{}://{}", scheme, domain)
                              : Format("{}://{}:{}", scheme, domain, port);
  if (debug_) printer_.Printf(Format("url: {}", url_));
}

std::string HalvaneClient::token() const {
  std::lock_guard<std::mutex> lock(token_mu_);
  return token_;
}

void HalvaneClient::SetToken(std::string token) {
  std::lock_guard<std::mutex> lock(token_mu_);
  token_ = std::move(token);
}

Result<std::string> HalvaneClient::sendRequest(const std::string& method, const std::string& path,
                                               const std::string& body, const HeaderStep& step) {
  if (debug_) printer_.Printf(Format("{} {}", method, path));

  HttpRequest req{method, url_ + path, body, {}, {}};
  if (step) step(req);

  net::HttpOptions options;
  options.timeout_ms = timeout_ms_.load();
  auto response = net::Send(req, options);
  if (!response.ok()) return std::move(response).error();
  long status = response->status;
  const std::string& reply = response->body;

  if (reply.empty()) return Error::Service("Empty response");
  if (debug_) printer_.Printf(reply);

  Json parsed = ParseBody(reply);
  Result<FailureResponse> envelope = parsed.is_discarded()
                                         ? Result<FailureResponse>(NotDecoded("envelope"))
                                         : DecodeFailureResponse(parsed);
  if (!envelope.ok()) return Error::Service(Format("Malformed response:\n{}", reply));

  std::string message;
  if (!envelope->Success && envelope->Error) message = envelope->Error->Message;

  if (status < 200 || (status >= 300 && status < 400)) {
    return Error::Service(Format("Unexpected response code: {}", status));
  }
  if (status < 300) {
    if (envelope->Success) return std::move(response->body);
    return Error::Service(message);
  }
  if (status < 500) return Error::Service(message.empty() ? "Unauthorized" : message);
  return Error::Service(message.empty() ? "Server error" : message);
}

Result<SqlResponse> HalvaneClient::Sql(const std::string& statement,
                                       const std::string& transaction_id) {
  std::string token = this->token();
  auto body = sendRequest("POST", "/sql", statement, [&](HttpRequest& req) {
    req.headers.emplace_back("x-auth-token", token);
    if (!transaction_id.empty()) req.query.emplace_back("transaction", transaction_id);
  });
  if (!body.ok()) return std::move(body).error();
  Json parsed = ParseBody(*body);
  auto reply = parsed.is_discarded() ? Result<SqlResponse>(NotDecoded("SQL reply"))
                                     : DecodeSqlResponse(parsed);
  if (!reply.ok()) return Error::Service("Could not parse response.");
  return reply;
}

Result<std::pair<std::string, std::string>> HalvaneClient::VerifyUser(const std::string& token) {
  auto body = sendRequest("GET", "/verify_token", "", [&](HttpRequest& req) {
    req.headers.emplace_back("x-auth-token", token);
  });
  if (!body.ok()) return std::move(body).error();
  Json parsed = ParseBody(*body);
  auto reply = parsed.is_discarded()
                   ? Result<VerifyIdentityTokenResponse>(NotDecoded("token reply"))
                   : DecodeVerifyIdentityTokenResponse(parsed);
  if (!reply.ok()) return Error::Service("Could not parse response.");
  return std::make_pair(reply->UserId, reply->Username);
}

Result<Json> HalvaneClient::UserSchema(const std::string& token, const std::string& user_id) {
  std::string path = (!token.empty() && !user_id.empty())
                         ? Format("/schema/user/{}", net::PercentEncode(user_id, false))
                         : std::string("/schema");
  auto body = sendRequest(
      "GET", path, "", [&](HttpRequest& req) { req.headers.emplace_back("x-auth-token", token); });
  if (!body.ok()) return std::move(body).error();
  Json parsed = ParseBody(*body);
  auto reply = parsed.is_discarded() ? Result<SchemaResponse>(NotDecoded("schema reply"))
                                     : DecodeSchemaResponse(parsed);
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
