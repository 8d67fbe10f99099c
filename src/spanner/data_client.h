// DataClient: the Cloud Spanner data service of one database over REST:
// sessions, SQL with typed parameters, read-write transactions by id, and
// commits of mutations. Parameters travel as values with their types
// ("params" and "paramTypes"), never inside the SQL text.
//
// Thread rules: the client holds only its names and shared connection; calls
// may run on several threads. A session serves one call at a time (the
// caller's rule, as on the service).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/data_type.h"
#include "common/execution_context.h"
#include "common/result.h"
#include "spanner/result_set.h"
#include "spanner/row_reader.h"
#include "spanner/value.h"

namespace halvane::spanner {

class RestConnection;

// Which transaction a statement runs in.
struct TransactionSelector {
  enum Kind {
    kSingleUseReadOnly,  // a strong read in a transaction of its own
    kId,                 // the open transaction `id`
    kBeginReadWrite,     // begins a read-write transaction; its id comes back
  };
  Kind kind = kSingleUseReadOnly;
  std::string id;

  static TransactionSelector SingleUse() { return {}; }
  static TransactionSelector Id(std::string id) { return {kId, std::move(id)}; }
  static TransactionSelector BeginReadWrite() { return {kBeginReadWrite, ""}; }
};

struct Mutation {
  enum Op { kInsert, kUpdate, kInsertOrUpdate, kReplace, kDelete };
  Op op = kInsert;
  std::string table;
  std::vector<std::string> columns;      // not for kDelete
  std::vector<std::vector<Value>> rows;  // values in column order; keys for kDelete
};

// A DML statement's reply states how many rows it changed; one that does not
// (an empty reply) is malformed: nothing says the statement ran.
common::Status CheckDmlResult(const ResultSet& result);

class DataClient {
 public:
  // Checks the ids. Requires: `connection` is not null.
  static common::Result<std::shared_ptr<DataClient>> Make(
      std::shared_ptr<const RestConnection> connection, const std::string& project,
      const std::string& instance, const std::string& database);

  const std::string& database_path() const { return database_path_; }

  // Session names ("<database path>/sessions/<id>").
  common::Result<std::string> CreateSession(const common::ExecutionContext& context) const;
  common::Result<std::vector<std::string>> BatchCreateSessions(
      int count, const common::ExecutionContext& context) const;
  common::Status DeleteSession(const std::string& session,
                               const common::ExecutionContext& context) const;

  // `seqno` orders DML inside one read-write transaction; 0 sends none. A
  // NULL without a type (Value::Null(nullptr)) is sent without one. The
  // reply comes whole: for DML, whose result is its row count.
  common::Result<ResultSet> ExecuteSql(const std::string& session, const std::string& sql,
                                       const std::map<std::string, Value>& params,
                                       const TransactionSelector& transaction, int64_t seqno,
                                       const common::ExecutionContext& context) const;
  // DML inside the open transaction `transaction_id`, as ExecuteSql; once it
  // went out whole, a failure to get its reply, or a reply without its row
  // count (CheckDmlResult), says that the statement's outcome is unknown
  // (WriteError).
  common::Result<ResultSet> ExecuteDml(const std::string& session, const std::string& sql,
                                       const std::map<std::string, Value>& params,
                                       const std::string& transaction_id, int64_t seqno,
                                       const common::ExecutionContext& context) const;
  // The same statement with its rows read as they arrive. `on_end` runs once
  // the reader is done with the session (also when this call fails).
  common::Result<std::unique_ptr<RowReader>> ExecuteStreamingSql(
      const std::string& session, const std::string& sql,
      const std::map<std::string, Value>& params, const TransactionSelector& transaction,
      int64_t seqno, RowReader::Options options, RowReader::OnEnd on_end) const;

  // A new read-write transaction; its id.
  common::Result<std::string> BeginTransaction(const std::string& session,
                                               const common::ExecutionContext& context) const;
  // Commits the open transaction `transaction_id` with `mutations`. Once the
  // commit went out whole, a failure to get its reply says that its outcome
  // is unknown (WriteError), as for CommitSingleUse.
  common::Result<Timestamp> Commit(const std::string& session, const std::string& transaction_id,
                                   const std::vector<Mutation>& mutations,
                                   const common::ExecutionContext& context) const;
  // Applies `mutations` in a read-write transaction of their own.
  common::Result<Timestamp> CommitSingleUse(const std::string& session,
                                            const std::vector<Mutation>& mutations,
                                            const common::ExecutionContext& context) const;
  common::Status Rollback(const std::string& session, const std::string& transaction_id,
                          const common::ExecutionContext& context) const;

 private:
  DataClient(std::shared_ptr<const RestConnection> connection, std::string database_path)
      : connection_(std::move(connection)), database_path_(std::move(database_path)) {}

  common::Status CheckSession(const std::string& session) const;
  common::Result<Timestamp> DoCommit(const std::string& session, nlohmann::json body,
                                     const std::vector<Mutation>& mutations,
                                     const common::ExecutionContext& context) const;

  std::shared_ptr<const RestConnection> connection_;
  std::string database_path_;
};

}  // namespace halvane::spanner
