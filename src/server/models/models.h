// The service's bookkeeping records: users, their access tokens, the
// sign-up waiting list, user tables (a logical name mapped to a table of the
// database) and the grants that open tables to tokens or to everyone. Each
// record lives in its own table; SpannerColumns gives its fields under their
// column tags, the names under which the database stores them.
//
// Records are plain values; Save changes the record it is called on (its
// times, and a user's id) before writing it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/execution_context.h"
#include "common/result.h"
#include "spanner/spanner_client.h"

namespace halvane::models {

// A point in time; the zero value Time{} means "not set".
using Time = std::chrono::system_clock::time_point;

enum GrantType : int {
  GrantTypeUser = 0,
  GrantTypeTable = 1,
  GrantTypePublicTable = 2,
};

enum TokenType : int64_t {
  TokenTypeIdentity = 0,
  TokenTypeAccess = 1,
  TokenTypeLogin = 2,
};

struct User {
  static constexpr char kTable[] = "users";

  std::string Id;
  std::string Email;
  std::string Username;
  std::string GivenName;
  std::string FamilyName;
  std::string Nickname;
  std::string Picture;
  std::string ConsoleState;
  Time CreatedAt;
  Time UpdatedAt;
  Time LastLogin;

  // Sets the times (see SaveRecord) and, when Id is empty, a new user id;
  // then writes the record as an insert-or-update.
  common::Status Save(spanner::SpannerClient& client, const common::ExecutionContext& context);
};

struct Token {
  static constexpr char kTable[] = "tokens";

  std::string Id;
  std::string UserId;
  int64_t Type = TokenTypeIdentity;
  Time CreatedAt;
  Time UpdatedAt;

  common::Status Save(spanner::SpannerClient& client, const common::ExecutionContext& context);
};

struct WaitlistEmail {
  static constexpr char kTable[] = "waitlist_emails";

  std::string Id;
  std::string Email;
  bool WhitelistedForLogin = false;
  Time CreatedAt;
  Time UpdatedAt;

  common::Status Save(spanner::SpannerClient& client, const common::ExecutionContext& context);
};

struct Table {
  static constexpr char kTable[] = "tables";

  std::string Id;
  std::string UserId;       // the owner
  std::string LogicalName;  // "owner.table", as users write it
  std::string StorageName;  // the table's name in the database
  Time CreatedAt;
  Time UpdatedAt;

  common::Status Save(spanner::SpannerClient& client, const common::ExecutionContext& context);
};

struct Grant {
  static constexpr char kTable[] = "grants";

  std::string Id;
  int Type = GrantTypeUser;
  std::string Token;  // an access token; empty for a public grant
  std::string UserId;
  std::string TableId;
  int64_t AccessType = 0;
  Time CreatedAt;
  Time UpdatedAt;

  common::Status Save(spanner::SpannerClient& client, const common::ExecutionContext& context);
};

// The fields of a record under their column tags, in the record's order. A
// zero time is stored as 0001-01-01T00:00:00Z, the zero time of every other
// reader of these tables.
spanner::RecordColumns SpannerColumns(const User& r);
spanner::RecordColumns SpannerColumns(const Token& r);
spanner::RecordColumns SpannerColumns(const WaitlistEmail& r);
spanner::RecordColumns SpannerColumns(const Table& r);
spanner::RecordColumns SpannerColumns(const Grant& r);

// New record ids: the prefix ("user", "token", "wle", "table", "grant"), "_"
// and 22 base32hex characters.
std::string GenerateUserModelId();
std::string GenerateTokenModelId();
std::string GenerateWaitlistEmailModelId();
std::string GenerateTableModelId();
std::string GenerateGrantModelId();

// The text before the first "." (all of it when there is none), lower-cased.
std::string pathFirstElement(std::string_view path);

// Whether the user owns the table path: its first element is the user's name
// in any case. False when there is no user.
bool OwnsTablePath(const User* user, std::string_view path);

}  // namespace halvane::models
