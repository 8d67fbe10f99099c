/*
 * Builds the local development fixtures: a seed of bookkeeping records linked by freshly generated
 * ids, a schema view over the development schema, and a fixed list of field types. BuildDevSeed
 * draws every id first and then builds the records through the SeedUser, SeedTable and SeedGrant
 * helpers. DevSeedData, DevDatabaseSchema and DevFieldTypes each build their object on the first
 * call into a function-local static that is never freed. The seed grants read their access token
 * from the environment only when the seed is built.
 */
#include "server/models/dev_data.h"

#include <cstdlib>

#include "common/builtin_schemas.h"
#include "common/data_type.h"

namespace halvane::models {

std::string DevAccessToken() {
  const char* set = std::getenv(kDevAccessTokenVariable);
  // An unset variable and one set to the empty string both give the built-in default; any other
  // value is returned as is.
  return set != nullptr && *set != '\0' ? set : kDefaultDevAccessToken;
}

spanner::RecordColumns SpannerColumns(const ModelRecord& record) {
  // std::visit calls the SpannerColumns overload for whichever of the five record types the
  // variant holds, so each of those types needs its own overload in models.h.
  return std::visit([](const auto& r) { return SpannerColumns(r); }, record);
}

namespace {

struct Person {
  const char* email;
  const char* username;
  const char* given_name;
  const char* family_name;
  const char* nickname;
};

// clang-format off
constexpr Person kLarchmoss = {"larchmoss@dev.halvane.test", "larchmoss", "Lark", "Moss", "lark"};
constexpr Person kPinecrow  = {"pinecrow@dev.halvane.test",  "pinecrow",  "Pia",  "Crow", "pia"};
// Each entry becomes a waitlist record whitelisted for login, including an address that has no
// seed user.
constexpr const char* kWaitlist[] = {
    "larchmoss@dev.halvane.test", "pinecrow@dev.halvane.test", "hollin@dev.halvane.test"};
// clang-format on

User SeedUser(const Person& p, std::string id, Time t) {
  User u;
  u.Id = std::move(id);
  u.Email = p.email;
  u.Username = p.username;
  u.GivenName = p.given_name;
  u.FamilyName = p.family_name;
  u.Nickname = p.nickname;
  u.CreatedAt = u.UpdatedAt = u.LastLogin = t;
  return u;
}

Table SeedTable(std::string id, std::string owner, std::string logical, std::string storage,
                Time t) {
  Table table;
  table.Id = std::move(id);
  table.UserId = std::move(owner);
  table.LogicalName = std::move(logical);
  table.StorageName = std::move(storage);
  table.CreatedAt = table.UpdatedAt = t;
  return table;
}

// UserId, CreatedAt and UpdatedAt stay unset; SpannerColumns writes the zero times as its fixed
// zero timestamp.
Grant SeedGrant(std::string table, int type, std::string token, int64_t access) {
  Grant g;
  g.Id = GenerateGrantModelId();
  g.TableId = std::move(table);
  g.Type = type;
  g.Token = std::move(token);
  g.AccessType = access;
  return g;
}

DevSeed BuildDevSeed() {
  DevSeed s;
  // One timestamp for every seeded time, taken before any record is built.
  s.t = std::chrono::system_clock::now();
  // Ids are drawn before the records so tables and grants can refer to them; they change on every
  // process start, so readers take them from the seed.
  s.larchmossId = GenerateUserModelId();
  // No user record gets this id, yet pinecrow's tables are owned by it; the pinecrow user gets a
  // separate fresh id that the seed does not keep.
  s.hollinId = GenerateUserModelId();
  s.larchmossFooId = GenerateTableModelId();
  s.larchmossBarId = GenerateTableModelId();
  s.pinecrowFooId = GenerateTableModelId();
  s.pinecrowBarId = GenerateTableModelId();
  auto& data = s.DevServerModelData;

  for (const char* email : kWaitlist) {
    WaitlistEmail w;
    w.Id = GenerateWaitlistEmailModelId();
    w.Email = email;
    w.WhitelistedForLogin = true;
    // operator[] creates the "waitlist_emails" entry on the first push; records follow kWaitlist
    // order.
    data["waitlist_emails"].push_back(std::move(w));
  }

  data["users"] = {SeedUser(kLarchmoss, s.larchmossId, s.t),
                   SeedUser(kPinecrow, GenerateUserModelId(), s.t)};

  Token token;
  token.Id = GenerateTokenModelId();
  token.UserId = s.larchmossId;
  token.Type = TokenTypeIdentity;
  token.CreatedAt = token.UpdatedAt = s.t;
  data["tokens"] = {std::move(token)};

  data["tables"] = {
      SeedTable(s.larchmossFooId, s.larchmossId, "larchmoss.foo", "data_foo", s.t),
      SeedTable(s.larchmossBarId, s.larchmossId, "larchmoss.bar", "data_bar", s.t),
      SeedTable(s.pinecrowFooId, s.hollinId, "pinecrow.foo", "data_foo_pinecrow", s.t),
      SeedTable(s.pinecrowBarId, s.hollinId, "pinecrow.bar", "data_bar_pinecrow", s.t),
  };

  const std::string dev_token = DevAccessToken();
  // The user grants all carry the one token read above; the public-table grants carry an empty
  // token.
  data["grants"] = {
      SeedGrant(s.larchmossFooId, GrantTypeUser, dev_token, 1),
      SeedGrant(s.larchmossFooId, GrantTypePublicTable, "", 0),
      SeedGrant(s.larchmossBarId, GrantTypeUser, dev_token, 0),
      SeedGrant(s.larchmossBarId, GrantTypeUser, dev_token, 1),
      SeedGrant(s.pinecrowFooId, GrantTypePublicTable, "", 0),
  };
  return s;
}

}  // namespace

const DevSeed& DevSeedData() {
  // Built on the first call under C++'s once-only initialization of local statics; never freed, so
  // the reference stays valid during static destruction.
  static const DevSeed* seed = new DevSeed(BuildDevSeed());
  return *seed;
}

// ---------------------------------------------------------------------------
// LocalDevDatabaseSchema

common::DatabaseSchemaFetcherPtr LocalDevDatabaseSchema::CopyForTypeChecking() const {
  return Schema->CopyForTypeChecking();
}

common::Result<std::vector<std::string>> LocalDevDatabaseSchema::GetAllColumnNames() const {
  return Schema->GetAllColumnNames();
}

common::Result<common::ColumnNamesByTable> LocalDevDatabaseSchema::GetColumnNamesForTables(
    const std::vector<std::string>& tables) const {
  return Schema->GetColumnNamesForTables(tables);
}

common::DatabaseSchemaPtr LocalDevDatabaseSchema::GetCurrentSchema() const {
  return Schema->GetCurrentSchema();
}

common::Result<common::IndexSchemaPtr> LocalDevDatabaseSchema::GetIndexFromName(
    std::string_view name) const {
  return Schema->GetIndexFromName(name);
}

common::Result<common::TableSchemaPtr> LocalDevDatabaseSchema::GetTableFromName(
    std::string_view name, const common::ExecutionContext& ctx) const {
  return Schema->GetTableFromName(name, ctx);
}

common::Result<common::TableSchemaPtr> LocalDevDatabaseSchema::GetTableFromPath(
    const std::vector<std::string>& path, const common::ExecutionContext& ctx) const {
  // Joins the elements with ".", e.g. {"larchmoss", "foo"} becomes "larchmoss.foo"; an empty path
  // becomes the empty string. The embedded schema then gets a one-element path.
  std::string joined;
  for (const auto& element : path) {
    if (!joined.empty()) joined += '.';
    joined += element;
  }
  return Schema->GetTableFromPath({joined}, ctx);
}

common::Result<std::vector<std::string>> LocalDevDatabaseSchema::GetTableNames() const {
  return Schema->GetTableNames();
}

bool LocalDevDatabaseSchema::IsPopulated() const { return Schema->IsPopulated(); }

std::shared_ptr<const LocalDevDatabaseSchema> DevDatabaseSchema() {
  // Copies only the name and the two schema lists of the development schema into a new schema; its
  // other members keep NewDatabaseSchema's values.
  static const auto* schema = [] {
    const common::DatabaseSchemaPtr dev = common::ServerDevSchema();
    auto view = common::NewDatabaseSchema();
    view->Name = dev->Name;
    view->DefaultSchemata = dev->DefaultSchemata;
    view->InformationSchemata = dev->InformationSchemata;
    return new std::shared_ptr<const LocalDevDatabaseSchema>(
        std::make_shared<LocalDevDatabaseSchema>(std::move(view)));
  }();
  return *schema;
}

const std::vector<common::StructTypePtr>& DevFieldTypes() {
  static const auto* types = [] {
    // Each call makes a new StructType holding the given name and a fresh data type of that base
    // type.
    auto field = [](const char* name, common::BaseDataType type) {
      auto f = std::make_shared<common::StructType>();
      f->Name = name;
      f->Type = common::NewDataType(type);
      return f;
    };
    return new std::vector<common::StructTypePtr>{
        field("one", common::DataTypeInt64),    field("two", common::DataTypeInt64),
        field("three", common::DataTypeString), field("four", common::DataTypeFloat64),
        field("five", common::DataTypeBool),    field("six", common::DataTypeTimestamp),
        field("seven", common::DataTypeDate),
    };
  }();
  return *types;
}

}  // namespace halvane::models
