// Every JSON text from a peer or a file is read in time linear in its bytes,
// on each path that reads one: the console's replies and its schema, the
// Spanner layer's streamed parts, whole results and replies to its calls,
// key files and token replies, REST error bodies, and the configuration
// file. The JSON reader's own builder took time in the square of the
// objects of one list or object (each object's end looked through its whole
// parent), and its ordered objects found each key by a scan.
//
// Each path reads texts of many objects in one list, many members in one
// object, and both nested, of a quarter of a MiB and of nearly one, to what
// the reader's plain parse of the same text reads to. Under the sanitizers
// each read takes at most 3 s here, most of them about 1 s, and 8 s on two
// cores shared with two busy loops; the bound is 30 s. Read as before, the
// quarter MiB took 517 s for a row of `{}` in a console reply, 537 s for a
// Spanner value of them, 58 s to load a configuration file of 27,000 keys
// and 99 s to save it and load it back; the texts of nearly a MiB take 16
// times that.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cli/client.h"
#include "cli/config.h"
#include "cli/console_printer.h"
#include "common/fake_service.h"
#include "common/format.h"
#include "common/schema_json.h"
#include "spanner/credentials.h"
#include "spanner/rest_connection.h"
#include "spanner/rest_error.h"
#include "spanner/result_stream.h"
#include "spanner/scoped_env.h"
#include "spanner/value.h"

namespace halvane {
namespace {

using ::halvane::testing::FakeService;
using Json = nlohmann::json;

constexpr double kBoundSeconds = 30;
// A quarter of a MiB, and enough less than a MiB that the texts holding it
// stay within the bound of a token reply and of the configuration file.
constexpr size_t kSizes[] = {size_t{240} << 10, size_t{960} << 10};

enum class Shape { kList, kObject, kNested };

struct ShapeCase {
  const char* label;
  Shape shape;
};
constexpr ShapeCase kShapes[] = {
    {"objects in one list", Shape::kList},
    {"members of one object", Shape::kObject},
    {"both, nested", Shape::kNested},
};

// A key of its own for member `i`, short so that many fit.
std::string Key(size_t i) {
  static constexpr char kDigits[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string key = "k";
  do {
    key += kDigits[i % 62];
    i /= 62;
  } while (i > 0);
  return key;
}

// Items `item(i)` between commas, as many as fit `bytes`.
std::string Items(size_t bytes, const std::function<std::string(size_t)>& item) {
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i) {
    if (i > 0) out += ',';
    out += item(i);
  }
  return out;
}

// A JSON value of about `bytes`: `{}` after `{}` in one list; members
// `"key":{}` of one object; or a list and an object of such, each a small
// object that holds a list of one object.
std::string Objects(Shape shape, size_t bytes) {
  switch (shape) {
    case Shape::kList:
      return "[" + Items(bytes, [](size_t) { return "{}"; }) + "]";
    case Shape::kObject:
      return "{" + Items(bytes, [](size_t i) { return "\"" + Key(i) + "\":{}"; }) + "}";
    case Shape::kNested:
      return R"({"list":[)" + Items(bytes / 2, [](size_t) { return R"({"a":[{}]})"; }) +
             R"(],"object":{)" +
             Items(bytes / 2, [](size_t i) { return "\"" + Key(i) + R"(":{"a":[{}]})"; }) + "}}";
  }
  return "";
}

// How long `read` takes, in seconds.
double Seconds(const std::function<void()>& read) {
  const auto start = std::chrono::steady_clock::now();
  read();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a read gave, as text (or the error's message), told once the clock
// has stopped.
using Described = std::function<std::string()>;

// Keeps `value` to be told by `describe`.
template <typename T, typename F>
Described Later(T value, F describe) {
  auto kept = std::make_shared<T>(std::move(value));
  return [kept, describe] { return describe(*kept); };
}

Described Now(std::string said) {
  return [said] { return said; };
}

// A path: a text that holds `value` where the path's peer may put it, and
// its reading; `expected` is what the reader's plain parse of the same text
// reads to.
struct Path {
  std::function<std::string(const std::string& value)> text;
  std::function<Described(const std::string& text)> read;
  std::function<std::string(const std::string& text)> expected;
};

// Reads every shape at every size through `path`.
void ReadsInLinearTime(const Path& path) {
  for (const ShapeCase& shape : kShapes) {
    for (const size_t bytes : kSizes) {
      SCOPED_TRACE(common::Format("{}, {} bytes", shape.label, bytes));
      const std::string text = path.text(Objects(shape.shape, bytes));
      Described got;
      const double seconds = Seconds([&] { got = path.read(text); });
      EXPECT_EQ(got(), path.expected(text));
      EXPECT_LT(seconds, kBoundSeconds);
    }
  }
}

template <typename T>
std::string ErrorText(const common::Result<T>& r) {
  return r.ok() ? "ok" : r.error().message();
}

class SilentPrinter : public cli::consolePrinter {
 public:
  void Errorf(std::string_view) override {}
  void Printf(std::string_view) override {}
  void Println(std::string_view) override {}
};

// -- The console -------------------------------------------------------------

class ConsoleReplies : public ::testing::Test {
 protected:
  std::shared_ptr<cli::HalvaneClient> Client() {
    return cli::NewHalvaneClient(service_.host(), service_.port(), /*http=*/true, "", false,
                                 printer_, 0);
  }

  FakeService service_;
  SilentPrinter printer_;
};

std::string Rows(const common::Result<cli::SqlResponse>& r) {
  if (!r.ok()) return r.error().message();
  return common::Format("{} rows counted: {}", r->RowCount, Json(r->Data).dump());
}

TEST_F(ConsoleReplies, ARowReadsInLinearTime) {
  auto client = Client();
  ReadsInLinearTime({
      [](const std::string& value) {
        return FakeService::SqlReplyBody({"v", "w"}, {"json", "int64"}, "[[" + value + ",1]]");
      },
      [&](const std::string& text) {
        service_.SetReply("POST", "/sql", {200, text, {}, 0});
        return Later(client->Sql("SELECT 1", ""), Rows);
      },
      [](const std::string& text) { return Rows(cli::DecodeSqlResponse(Json::parse(text))); },
  });
}

// Rows past the kept ones are counted and dropped as they are read; here
// they are objects, which no reply may hold.
TEST_F(ConsoleReplies, DroppedRowsReadInLinearTime) {
  auto client = Client();
  ReadsInLinearTime({
      [](const std::string& value) {
        return R"({"success":true,"column_names":["v"],"column_types":["json"],"data":)" + value +
               "}";
      },
      [&](const std::string& text) {
        service_.SetReply("POST", "/sql", {200, text, {}, 0});
        return Later(client->Sql("SELECT 1", ""), Rows);
      },
      [](const std::string&) { return std::string("Could not parse response."); },
  });
}

// Tables, their names and their columns' names and types.
std::string Tables(const common::Result<common::ServerDatabaseSchema>& r) {
  if (!r.ok()) return r.error().message();
  std::string out = r->Name;
  if (!r->DefaultSchemata) return out;
  for (const auto& table : r->DefaultSchemata->Tables) {
    out += " " + table.Name + "(";
    for (const auto& column : table.Columns) {
      out +=
          common::Format("{}:{} ", column.Name, column.DataType ? column.DataType->BaseType : -1);
    }
    out += ")";
  }
  return out;
}

// The schema wire form with `value` beside a column's type: every level of
// the schema is read past it.
std::string SchemaHolding(const std::string& value) {
  return R"({"name":"db","default_schemata":{"tables":[{"name":"t","columns":[{"name":"c",)"
         R"("data_type":{"base_type":3,"extra":)" +
         value + R"(}}]}]}})";
}

TEST_F(ConsoleReplies, TheSchemaReadsInLinearTime) {
  auto client = Client();
  ReadsInLinearTime({
      [](const std::string& value) {
        return R"({"success":true,"schema":)" + SchemaHolding(value) + "}";
      },
      [&](const std::string& text) {
        service_.SetReply("GET", "/schema", {200, text, {}, 0});
        auto schema = client->UserSchema("", "");
        if (!schema.ok()) return Now(schema.error().message());
        return Later(common::ServerDatabaseSchemaFromJson(*schema), Tables);
      },
      [](const std::string& text) {
        return Tables(common::ServerDatabaseSchemaFromJson(Json::parse(text)["schema"]));
      },
  });
}

TEST(SchemaText, ReadsInLinearTime) {
  ReadsInLinearTime({
      SchemaHolding,
      [](const std::string& text) {
        return Later(common::ServerDatabaseSchemaFromText(text), Tables);
      },
      [](const std::string& text) {
        return Tables(common::ServerDatabaseSchemaFromJson(Json::parse(text)));
      },
  });
}

// -- The configuration file --------------------------------------------------

class ConfigFile : public ::testing::Test {
 protected:
  ~ConfigFile() override { std::filesystem::remove(path_); }

  // Loads the file: its keys of its own, or the error.
  Described Load() {
    common::Status loaded = common::OkStatus();
    std::tie(config_, loaded) = cli::LoadCliConfig(path_);
    if (!loaded.ok()) return Now(loaded.error().message());
    return [this] { return config_.OtherKeys.dump(); };
  }

  void Write(const std::string& text) { std::ofstream(path_, std::ios::trunc) << text; }

  // Saves what Load loaded and loads it back.
  Described SaveAndLoad() {
    if (auto saved = config_.Save(); !saved.ok()) return Now(saved.error().message());
    return Load();
  }

  // A file with `value` as a key of its own, loaded before the clock starts.
  std::string Loaded(const std::string& value) {
    const std::string text = AValue(value);
    Write(text);
    EXPECT_EQ(Load()(), OwnKeys(text, kToken));
    return text;
  }

  static std::string AValue(const std::string& value) {
    return "{" + std::string(kToken) + R"("mine":)" + value + R"(,"x":1})";
  }

  // The file's own keys, in the file's order, as the file writes them
  // (compactly, each once): what follows `fields` at its start. (The
  // reader's ordered parse, which finds each key by a scan, would take as
  // long as the old reading.)
  static std::string OwnKeys(const std::string& text, std::string_view fields) {
    return "{" + text.substr(1 + fields.size());
  }

  static constexpr std::string_view kToken = R"("token":"",)";
  const std::string path_ =
      ::testing::TempDir() + "/json_reading_time_config_" + std::to_string(::getpid()) + ".json";
  cli::CliConfig config_;
};

TEST_F(ConfigFile, AValueLoadsInLinearTime) {
  ReadsInLinearTime({
      AValue,
      [&](const std::string& text) {
        Write(text);
        return Load();
      },
      [](const std::string& text) { return OwnKeys(text, kToken); },
  });
}

TEST_F(ConfigFile, AValueIsSavedInLinearTime) {
  ReadsInLinearTime({
      [&](const std::string& value) { return Loaded(value); },
      [&](const std::string&) { return SaveAndLoad(); },
      [](const std::string& text) { return OwnKeys(text, kToken); },
  });
}

// The file's keys: the object itself, with two fields among its members.
TEST_F(ConfigFile, ManyKeysLoadAndSaveInLinearTime) {
  for (const size_t bytes : kSizes) {
    SCOPED_TRACE(bytes);
    constexpr std::string_view kFields = R"("timing":true,"token":"",)";
    std::string text = Objects(Shape::kObject, bytes);
    text.insert(1, kFields);
    Write(text);
    Described loaded, saved;
    EXPECT_LT(Seconds([&] { loaded = Load(); }), kBoundSeconds);
    EXPECT_EQ(loaded(), OwnKeys(text, kFields));
    EXPECT_LT(Seconds([&] { saved = SaveAndLoad(); }), kBoundSeconds);
    EXPECT_EQ(saved(), OwnKeys(text, kFields));
  }
}

// -- The Spanner layer -------------------------------------------------------

// The first row of `part`, assembled and taken: its values as the wire
// writes them.
Described TakeRow(common::Result<spanner::PartText> part) {
  if (!part.ok()) return Now(part.error().message());
  spanner::ResultSetAssembler assembler;
  spanner::RowQueue rows;
  if (auto added = assembler.Add(std::move(*part), rows); !added.ok()) {
    return Now(added.error().message());
  }
  return Later(assembler.TakeRow(rows), [](const common::Result<spanner::Row>& row) {
    if (!row.ok()) return row.error().message();
    std::string out;
    for (const spanner::Value& v : *row) {
      auto wire = spanner::EncodeValue(v);
      out += wire.ok() ? wire->dump() : wire.error().message();
    }
    return out;
  });
}

// A streamed part of one column of `type` and one row of `value`, read,
// assembled and its row taken: the row's values as the wire writes them. A
// type of its own for every field of a struct takes more than the columns'
// bound allows at these sizes: here the bound is raised.
Described ReadPart(const std::string& type, const std::string& value) {
  return TakeRow(
      spanner::ReadPartialResultSet(R"({"metadata":{"rowType":{"fields":[{"name":"c","type":)" +
                                        type + R"(}]}},"values":[)" + value + "]}",
                                    size_t{1} << 30));
}

// A type the layer does not know keeps its value as the JSON it came as.
TEST(SpannerParts, AValueOfATypeNotKnownReadsInLinearTime) {
  ReadsInLinearTime({
      [](const std::string& value) { return value; },
      [](const std::string& value) { return ReadPart(R"({"code":"PROTO"})", value); },
      [](const std::string& value) { return Json(Json::parse(value).dump()).dump(); },
  });
}

// The columns' types are read as documents of their own.
TEST(SpannerParts, AColumnsTypeReadsInLinearTime) {
  ReadsInLinearTime({
      [](const std::string& value) {
        return R"({"code":"STRUCT","structType":{"fields":[{"name":"a","type":{"code":"INT64",)"
               R"("extra":)" +
               value + "}}]}}";
      },
      [](const std::string& type) { return ReadPart(type, R"(["7"])"); },
      [](const std::string&) { return std::string(R"(["7"])"); },
  });
}

TEST(SpannerParts, ManyFieldsOfAStructReadInLinearTime) {
  for (const size_t bytes : kSizes) {
    SCOPED_TRACE(bytes);
    size_t fields = 0;
    const std::string list = Items(bytes, [&](size_t i) {
      ++fields;
      return R"({"name":")" + Key(i) + R"(","type":{"code":"INT64"}})";
    });
    std::string values;
    for (size_t i = 0; i < fields; ++i) values += i == 0 ? "\"1\"" : ",\"1\"";
    const std::string type = R"({"code":"STRUCT","structType":{"fields":[)" + list + "]}}";
    Described got;
    const double seconds = Seconds([&] { got = ReadPart(type, "[" + values + "]"); });
    EXPECT_EQ(got(), "[" + values + "]");
    EXPECT_LT(seconds, kBoundSeconds);
  }
}

// Statistics and an error are read for a few members only.
TEST(SpannerParts, StatisticsAndErrorsReadInLinearTime) {
  ReadsInLinearTime({
      [](const std::string& value) {
        return R"({"stats":{"rowCountExact":"12","queryStats":)" + value + "}}";
      },
      [](const std::string& text) {
        auto part = spanner::ReadPartialResultSet(text);
        spanner::ResultSetAssembler assembler;
        spanner::RowQueue rows;
        if (!part.ok() || !assembler.Add(std::move(*part), rows).ok()) return Now("?");
        return Now(std::to_string(assembler.row_count_exact().value_or(-1)));
      },
      [](const std::string&) { return std::string("12"); },
  });
  ReadsInLinearTime({
      [](const std::string& value) {
        return R"({"error":{"code":5,"message":"gone","details":)" + value + "}}";
      },
      [](const std::string& text) { return Now(ErrorText(spanner::ReadPartialResultSet(text))); },
      [](const std::string&) { return std::string("gone"); },
  });
}

TEST(SpannerReplies, AWholeResultSetReadsInLinearTime) {
  ReadsInLinearTime({
      [](const std::string& value) {
        return R"({"metadata":{"rowType":{"fields":[{"name":"c","type":{"code":"PROTO"}}]}},)"
               R"("stats":{"rowCountExact":"1"},"rows":[[)" +
               value + "]]}";
      },
      [](const std::string& text) { return TakeRow(spanner::ReadResultSet(text)); },
      [](const std::string& text) { return Json(Json::parse(text)["rows"][0][0].dump()).dump(); },
  });
}

// A reply to a call (sessions, transactions, the admin's lists and
// operations) is read whole.
TEST(SpannerReplies, AReplyToACallReadsInLinearTime) {
  ReadsInLinearTime({
      [](const std::string& value) {
        return R"({"session":[{"name":"s"}],"extra":)" + value + "}";
      },
      [](const std::string& text) {
        return Later(spanner::ParseReplyJson(text), [](const common::Result<Json>& reply) {
          return reply.ok() ? reply->dump() : reply.error().message();
        });
      },
      [](const std::string& text) { return Json::parse(text).dump(); },
  });
}

TEST(SpannerReplies, AnErrorBodyReadsInLinearTime) {
  ReadsInLinearTime({
      [](const std::string& value) {
        return R"({"error":{"code":404,"message":"no such table","status":"NOT_FOUND",)"
               R"("details":)" +
               value + "}}";
      },
      [](const std::string& text) {
        const common::Error e = spanner::ErrorFromReply(404, text);
        return Now(common::Format("{} {}", static_cast<int>(e.code()), e.message()));
      },
      [](const std::string& text) {
        const common::Error e = spanner::ErrorFromJson(Json::parse(text), 404);
        return common::Format("{} {}", static_cast<int>(e.code()), e.message());
      },
  });
}

// -- Credentials -------------------------------------------------------------

TEST(Credentials, AKeyFileReadsInLinearTime) {
  ReadsInLinearTime({
      [](const std::string& value) {
        return R"({"type":"service_account","client_email":"a@example.com","extra":)" + value + "}";
      },
      [](const std::string& text) {
        return Now(ErrorText(spanner::ServiceAccountCredentials::FromJson(text, "k.json")));
      },
      [](const std::string&) {
        return std::string("The credentials file k.json has no private_key.");
      },
  });
}

class TokenReplies : public ::testing::Test {
 protected:
  TokenReplies() {
    env_.Set(spanner::kCredentialsVariable, std::nullopt)
        .Set(spanner::kSdkConfigVariable, ::testing::TempDir() + "/json_reading_time_no_sdk")
        .Set(spanner::kMetadataHostVariable, "127.0.0.1:" + std::to_string(service_.port()));
  }

  // The token the metadata server's reply `text` gives, or the error.
  std::string Token(int status, const std::string& text) {
    service_.SetReply("GET", "/computeMetadata/v1/instance/service-accounts/default/token",
                      {status, text, {}, 0});
    auto creds = spanner::DefaultCredentials({});
    if (!creds.ok()) return creds.error().message();
    auto token = (*creds)->Token();
    return token.ok() ? std::string(*token) : token.error().message();
  }

  FakeService service_;
  ::halvane::testing::ScopedEnv env_;
};

TEST_F(TokenReplies, ATokenReadsInLinearTime) {
  ReadsInLinearTime({
      [](const std::string& value) {
        return R"({"access_token":"ya29.token","expires_in":3600,"extra":)" + value + "}";
      },
      [&](const std::string& text) { return Now(Token(200, text)); },
      [](const std::string&) { return std::string("ya29.token"); },
  });
}

TEST_F(TokenReplies, ARefusalReadsInLinearTime) {
  const std::string said = Token(400, R"({"error":"invalid_grant","error_description":"d"})");
  ASSERT_NE(said.find("invalid_grant (d)"), std::string::npos) << said;
  ReadsInLinearTime({
      [](const std::string& value) {
        return R"({"error":"invalid_grant","error_description":"d","extra":)" + value + "}";
      },
      [&](const std::string& text) { return Now(Token(400, text)); },
      [&](const std::string&) { return said; },
  });
}

}  // namespace
}  // namespace halvane
