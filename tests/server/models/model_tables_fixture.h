// The DDL of the five bookkeeping tables, written from the records' column
// tags and field types: every record's key is its id.
#pragma once

#include <string>
#include <vector>

namespace halvane::testing {

// Column names and their order match what SpannerColumns produces for each record type. Every key
// is a NOT NULL string id, so seed records can be upserted as they are.
inline std::vector<std::string> ModelTablesDdl() {
  // Timestamp columns allow null, but SpannerColumns writes a zero time as year one rather than
  // null. Enum-like fields such as type and access_type are stored as INT64.
  return {
      "CREATE TABLE users (id STRING(MAX) NOT NULL, email STRING(MAX), username STRING(MAX), "
      "given_name STRING(MAX), family_name STRING(MAX), nickname STRING(MAX), "
      "picture STRING(MAX), console_state STRING(MAX), created_at TIMESTAMP, "
      "updated_at TIMESTAMP, last_login TIMESTAMP) PRIMARY KEY (id)",
      "CREATE TABLE tokens (id STRING(MAX) NOT NULL, user_id STRING(MAX), type INT64, "
      "created_at TIMESTAMP, updated_at TIMESTAMP) PRIMARY KEY (id)",
      "CREATE TABLE waitlist_emails (id STRING(MAX) NOT NULL, email STRING(MAX), "
      "whitelisted_for_login BOOL, created_at TIMESTAMP, updated_at TIMESTAMP) PRIMARY KEY (id)",
      "CREATE TABLE tables (id STRING(MAX) NOT NULL, user_id STRING(MAX), "
      "logical_name STRING(MAX), storage_name STRING(MAX), created_at TIMESTAMP, "
      "updated_at TIMESTAMP) PRIMARY KEY (id)",
      "CREATE TABLE grants (id STRING(MAX) NOT NULL, type INT64, token STRING(MAX), "
      "user_id STRING(MAX), table_id STRING(MAX), access_type INT64, created_at TIMESTAMP, "
      "updated_at TIMESTAMP) PRIMARY KEY (id)",
  };
}

}  // namespace halvane::testing
