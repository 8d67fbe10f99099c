/*
 * Maps each bookkeeping record to its database columns and writes it, and supplies the id
 * generators and a table-path ownership check. Each record's Save stamps its times through
 * SaveRecord, which turns the record into columns with SpannerColumns and upserts them into the
 * table named by the record's kTable. User::Save first fills an empty id. Every time goes through
 * TimeValue, so an unset time is written as a fixed year-1 timestamp rather than the clock's
 * epoch.
 */
#include "server/models/models.h"

#include "common/id.h"
#include "common/utf8.h"

namespace halvane::models {

using common::ExecutionContext;
using common::Status;
using spanner::ColumnValue;
using spanner::RecordColumns;
using spanner::Value;

namespace {

// 0001-01-01T00:00:00Z in seconds since the epoch.
constexpr int64_t kZeroTimeSeconds = -62135596800;

Value TimeValue(Time t) {
  // Time{} is the system clock's epoch, so without this branch an unset time would be stored as
  // 1970; it is mapped to the year-1 instant instead.
  if (t == Time{}) return Value::FromTimestamp({kZeroTimeSeconds, 0});
  return Value::FromTimestamp(spanner::TimestampFromTimePoint(t));
}

ColumnValue Text(const char* column, const std::string& v) { return {column, Value::String(v)}; }
ColumnValue Int(const char* column, int64_t v) { return {column, Value::Int64(v)}; }
ColumnValue Flag(const char* column, bool v) { return {column, Value::Bool(v)}; }
ColumnValue When(const char* column, Time v) { return {column, TimeValue(v)}; }

// UpdatedAt becomes now, and so does a zero CreatedAt; then the record is
// written as one insert-or-update.
template <typename R>
Status SaveRecord(R& record, spanner::SpannerClient& client, const ExecutionContext& context) {
  // One now for both fields, so a first save gets CreatedAt equal to UpdatedAt; a CreatedAt that
  // is already set is kept.
  const Time now = std::chrono::system_clock::now();
  record.UpdatedAt = now;
  if (record.CreatedAt == Time{}) record.CreatedAt = now;
  return client.UpsertStruct(R::kTable, SpannerColumns(record), context);
}

}  // namespace

RecordColumns SpannerColumns(const User& r) {
  return {Text("id", r.Id),
          Text("email", r.Email),
          Text("username", r.Username),
          Text("given_name", r.GivenName),
          Text("family_name", r.FamilyName),
          Text("nickname", r.Nickname),
          Text("picture", r.Picture),
          Text("console_state", r.ConsoleState),
          When("created_at", r.CreatedAt),
          When("updated_at", r.UpdatedAt),
          When("last_login", r.LastLogin)};
}

RecordColumns SpannerColumns(const Token& r) {
  return {Text("id", r.Id), Text("user_id", r.UserId), Int("type", r.Type),
          When("created_at", r.CreatedAt), When("updated_at", r.UpdatedAt)};
}

RecordColumns SpannerColumns(const WaitlistEmail& r) {
  return {Text("id", r.Id), Text("email", r.Email),
          Flag("whitelisted_for_login", r.WhitelistedForLogin), When("created_at", r.CreatedAt),
          When("updated_at", r.UpdatedAt)};
}

RecordColumns SpannerColumns(const Table& r) {
  return {Text("id", r.Id),
          Text("user_id", r.UserId),
          Text("logical_name", r.LogicalName),
          Text("storage_name", r.StorageName),
          When("created_at", r.CreatedAt),
          When("updated_at", r.UpdatedAt)};
}

RecordColumns SpannerColumns(const Grant& r) {
  return {Text("id", r.Id),
          Int("type", r.Type),
          Text("token", r.Token),
          Text("user_id", r.UserId),
          Text("table_id", r.TableId),
          Int("access_type", r.AccessType),
          When("created_at", r.CreatedAt),
          When("updated_at", r.UpdatedAt)};
}

Status User::Save(spanner::SpannerClient& client, const ExecutionContext& context) {
  // Only users get an id here; the other records are written with whatever Id they hold.
  if (Id.empty()) Id = GenerateUserModelId();
  return SaveRecord(*this, client, context);
}

Status Token::Save(spanner::SpannerClient& client, const ExecutionContext& context) {
  return SaveRecord(*this, client, context);
}

Status WaitlistEmail::Save(spanner::SpannerClient& client, const ExecutionContext& context) {
  return SaveRecord(*this, client, context);
}

Status Table::Save(spanner::SpannerClient& client, const ExecutionContext& context) {
  return SaveRecord(*this, client, context);
}

Status Grant::Save(spanner::SpannerClient& client, const ExecutionContext& context) {
  return SaveRecord(*this, client, context);
}

std::string GenerateUserModelId() { return common::GenerateId("user"); }
std::string GenerateTokenModelId() { return common::GenerateId("token"); }
std::string GenerateWaitlistEmailModelId() { return common::GenerateId("wle"); }
std::string GenerateTableModelId() { return common::GenerateId("table"); }
std::string GenerateGrantModelId() { return common::GenerateId("grant"); }

std::string pathFirstElement(std::string_view path) {
  // find returns npos when there is no ".", and substr(0, npos) keeps the whole text; e.g.
  // "Larchmoss.Foo.x" gives "larchmoss" and "Solo" gives "solo".
  return common::FoldLower(path.substr(0, path.find('.')));
}

bool OwnsTablePath(const User* user, std::string_view path) {
  if (user == nullptr) return false;
  // Both sides are folded, so user "LarchMoss" owns "larchmoss.foo" and "LARCHMOSS.bar".
  return pathFirstElement(path) == common::FoldLower(user->Username);
}

}  // namespace halvane::models
