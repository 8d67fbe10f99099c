#include "cli/client.h"

#include <curl/curl.h>

#include "cli/console_printer.h"
#include "common/format.h"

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
bool ReadBool(const Json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

bool ReadString(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool ReadInt(const Json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_number_integer()) return false;
  if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
    return false;
  }
  out = it->get<int64_t>();
  return true;
}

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
  if (!ReadString(*it, "message", e.Message) || !ReadInt(*it, "row", e.Row) ||
      !ReadInt(*it, "column", e.Column) || !ReadString(*it, "code", e.Code)) {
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

// ---------------------------------------------------------------------------
// Request helpers

// Percent-encodes everything but the unreserved characters; `plus_for_space`
// gives the form encoding of query values.
std::string Escape(const std::string& text, bool plus_for_space) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && plus_for_space) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool HasLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Copying and printing JSON values recurse, so replies nested deeper than any
// real reply are refused.
constexpr int kMaxJsonDepth = 256;

struct TooDeep {};

// The parsed body, or a discarded value when it is not JSON or nests too deep.
Json ParseBody(const std::string& text) {
  Json::parser_callback_t limit = [](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxJsonDepth) throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text, limit, /*allow_exceptions=*/false);
  } catch (const TooDeep&) {
    return Json(Json::value_t::discarded);
  }
}

void InitCurlOnce() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Result<FailureResponse> DecodeFailureResponse(const Json& body) {
  FailureResponse r;
  if (!IsRecord(body)) return NotDecoded("envelope");
  if (body.is_null()) return r;
  if (!ReadBool(body, "success", r.Success) || !ReadResponseError(body, r.Error)) {
    return NotDecoded("envelope");
  }
  return r;
}

Result<SqlResponse> DecodeSqlResponse(const Json& body) {
  SqlResponse r;
  if (!IsRecord(body)) return NotDecoded("SQL reply");
  if (body.is_null()) return r;
  if (!ReadBool(body, "success", r.Success) || !ReadResponseError(body, r.Error) ||
      !ReadStringList(body, "column_names", r.ColumnNames) ||
      !ReadStringList(body, "column_types", r.ColumnTypes) || !ReadInt(body, "time_ms", r.TimeMs) ||
      !ReadString(body, "transaction", r.Transaction)) {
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
  if (!ReadBool(body, "success", r.Success)) return NotDecoded("schema reply");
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
  if (!ReadBool(body, "success", r.Success) || !ReadString(body, "user_id", r.UserId) ||
      !ReadString(body, "username", r.Username)) {
    return NotDecoded("token reply");
  }
  return r;
}

HalvaneClient::HalvaneClient(const std::string& domain, int port, bool http, std::string token,
                             bool debug, consolePrinter& printer, int64_t timeout_ms)
    : token_(std::move(token)), debug_(debug), printer_(printer), timeout_ms_(timeout_ms) {
  InitCurlOnce();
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

  std::string full_url = req.url;
  for (size_t i = 0; i < req.query.size(); ++i) {
    full_url += i == 0 ? '?' : '&';
    full_url += Escape(req.query[i].first, true) + "=" + Escape(req.query[i].second, true);
  }

  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return Error::Network("Could not create an HTTP request.");
  CURL* h = handle.get();

  // A header value with a line break would smuggle further headers into the
  // request.
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) {
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  };
  for (const auto& [name, value] : req.headers) {
    if (HasLineBreakOrNul(name) || HasLineBreakOrNul(value)) {
      return Error::Network(Format("Invalid value for the request header {}.", name));
    }
    // "name;" is libcurl's spelling of a header with an empty value.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  // The body goes as plain bytes: no form content type, no 100-continue.
  add_header("Content-Type:");
  add_header("Expect:");
  if (!headers) return Error::Network("Could not create an HTTP request.");

  std::string reply;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, full_url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (int64_t limit = timeout_ms_.load(); limit > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit));
  }
  if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    std::string message = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    if (rc == CURLE_OPERATION_TIMEDOUT) return Error::Timeout(message);
    return Error::Network(message);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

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
    if (envelope->Success) return reply;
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
                         ? Format("/schema/user/{}", Escape(user_id, false))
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
