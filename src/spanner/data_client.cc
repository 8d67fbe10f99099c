/*
 * Builds JSON request bodies for one database's data service, sends them through the shared
 * RestConnection, and checks or decodes the replies. Each session call first checks the session
 * name against the database path, then encodes its parameters, mutations or transaction selector,
 * and only then calls the connection. DML and commits go through the connection's Write and
 * WriteText paths, which are given the decoder for the reply. Whole and streamed query replies
 * share one assembler-based decoder, and the client holds no state beyond its connection and
 * database path.
 */
#include "spanner/data_client.h"

#include "common/format.h"
#include "common/json_reader.h"
#include "net/http_stream.h"
#include "spanner/ids.h"
#include "spanner/rest_connection.h"
#include "spanner/rest_error.h"
#include "spanner/result_stream.h"

namespace halvane::spanner {

using common::Error;
using common::Format;
using common::Result;
using common::Status;
using Json = nlohmann::json;

namespace {

// kBeginReadWrite asks the service to begin the transaction with this statement. Any kind not
// listed, kSingleUseReadOnly included, falls to a strong single-use read-only transaction.
Json SelectorJson(const TransactionSelector& t) {
  switch (t.kind) {
    case TransactionSelector::kId:
      return {{"id", t.id}};
    case TransactionSelector::kBeginReadWrite:
      return {{"begin", {{"readWrite", Json::object()}}}};
    default:
      return {{"singleUse", {{"readOnly", {{"strong", true}}}}}};
  }
}

const char* MutationKey(Mutation::Op op) {
  switch (op) {
    case Mutation::kUpdate:
      return "update";
    case Mutation::kInsertOrUpdate:
      return "insertOrUpdate";
    case Mutation::kReplace:
      return "replace";
    case Mutation::kDelete:
      return "delete";
    // kInsert, and any op not listed, is sent as "insert".
    default:
      return "insert";
  }
}

// The first value that fails to encode aborts the whole encoding with its error. No rows give an
// empty array.
Result<Json> EncodeRows(const std::vector<std::vector<Value>>& rows) {
  Json out = Json::array();
  for (const auto& row : rows) {
    Json values = Json::array();
    for (const Value& v : row) {
      HV_ASSIGN_OR_RETURN(auto wire, EncodeValue(v));
      values.push_back(std::move(wire));
    }
    out.push_back(std::move(values));
  }
  return out;
}

Result<Json> EncodeMutations(const std::vector<Mutation>& mutations) {
  Json out = Json::array();
  for (const Mutation& m : mutations) {
    HV_ASSIGN_OR_RETURN(auto rows, EncodeRows(m.rows));
    Json body = {{"table", m.table}};
    // A delete's rows are key tuples under keySet.keys. Its columns are not sent and its row
    // lengths are not checked.
    if (m.op == Mutation::kDelete) {
      body["keySet"] = {{"keys", std::move(rows)}};
    } else {
      // Lengths are checked after encoding, so a bad value is reported before a length mismatch.
      // For example, 3 columns and a row of 2 values give "A row for table T has 2 values for 3
      // columns."
      for (const auto& row : m.rows) {
        if (row.size() != m.columns.size()) {
          return Error::InvalidArgument(Format("A row for table {} has {} values for {} columns.",
                                               m.table, row.size(), m.columns.size()));
        }
      }
      body["columns"] = m.columns;
      body["values"] = std::move(rows);
    }
    // Each mutation is an object with one key naming its op, e.g. {"insert": {"table", "columns",
    // "values"}}.
    out.push_back({{MutationKey(m.op), std::move(body)}});
  }
  return out;
}

Result<Timestamp> ReadCommitTime(const Json& reply) {
  std::string when;
  // A missing member and an unparsable time give different malformed-reply messages.
  if (!common::ReadJsonMember(reply, "commitTimestamp", when)) return MalformedReply("commit");
  auto t = ParseTimestamp(when);
  if (!t.ok()) return MalformedReply("commit time");
  return *t;
}

// A whole reply, read as a streamed one is, so that both forms of a result
// share one decoder.
Result<ResultSet> DecodeResultSet(std::string text) {
  HV_ASSIGN_OR_RETURN(auto part, ReadResultSet(std::move(text)));
  ResultSetAssembler assembler;
  RowQueue rows;
  // The single part fills `rows`, which the loop below drains through TakeRow. An error from any
  // row drops the whole result.
  HV_RETURN_IF_ERROR(assembler.Add(std::move(part), rows));
  ResultSet out;
  out.fields = assembler.fields();
  while (!rows.empty()) {
    HV_ASSIGN_OR_RETURN(auto row, assembler.TakeRow(rows));
    out.rows.push_back(std::move(row));
  }
  out.row_count_exact = assembler.row_count_exact();
  out.transaction_id = assembler.transaction_id();
  return out;
}

Result<ResultSet> DecodeDmlResultSet(std::string text) {
  HV_ASSIGN_OR_RETURN(auto result, DecodeResultSet(std::move(text)));
  // A reply without an exact row count fails here, inside the decoder handed to WriteText.
  HV_RETURN_IF_ERROR(CheckDmlResult(result));
  return result;
}

Result<Json> SqlRequestBody(const std::string& sql, const std::map<std::string, Value>& params,
                            const TransactionSelector& transaction, int64_t seqno) {
  Json body = {{"sql", sql}, {"transaction", SelectorJson(transaction)}};
  // "params" and "paramTypes" are sent only when there is at least one parameter.
  if (!params.empty()) {
    Json values = Json::object(), types = Json::object();
    for (const auto& [name, value] : params) {
      HV_ASSIGN_OR_RETURN(auto wire, EncodeValue(value));
      values[name] = std::move(wire);
      // An untyped NULL goes without a type: the service infers it.
      if (!value.type() && value.is_null()) continue;
      // A typed NULL keeps its type. A non-null value without a type is rejected, but only after
      // it has been encoded.
      if (!value.type()) {
        return Error::InvalidArgument(Format("The parameter {} has no type.", name));
      }
      HV_ASSIGN_OR_RETURN(auto type, EncodeType(*value.type()));
      types[name] = std::move(type);
    }
    body["params"] = std::move(values);
    body["paramTypes"] = std::move(types);
  }
  // The seqno is sent as a decimal string, e.g. 7 becomes "7".
  if (seqno != 0) body["seqno"] = std::to_string(seqno);
  return body;
}

}  // namespace

Status CheckDmlResult(const ResultSet& result) {
  // Only row_count_exact is checked; rows and fields may be empty.
  if (!result.row_count_exact) return MalformedReply("DML result: it has no row count");
  return common::OkStatus();
}

Result<std::shared_ptr<DataClient>> DataClient::Make(
    std::shared_ptr<const RestConnection> connection, const std::string& project,
    const std::string& instance, const std::string& database) {
  // The ids are checked before the path is formed, so only matching ids reach URL paths.
  // `connection` itself is not checked.
  HV_RETURN_IF_ERROR(CheckProjectId(project));
  HV_RETURN_IF_ERROR(CheckInstanceId(instance));
  HV_RETURN_IF_ERROR(CheckDatabaseId(database));
  return std::shared_ptr<DataClient>(
      new DataClient(std::move(connection), FormatDatabasePath(project, instance, database)));
}

Status DataClient::CheckSession(const std::string& session) const {
  // The name must lie under this database's sessions, e.g.
  // "projects/p/instances/i/databases/d/sessions/abc".
  return CheckResourceName(session, database_path_ + "/sessions");
}

Result<std::string> DataClient::CreateSession(const common::ExecutionContext& context) const {
  HV_ASSIGN_OR_RETURN(auto reply, connection_->Call("POST", database_path_ + "/sessions",
                                                    Json::object(), {}, context));
  std::string name;
  if (!common::ReadJsonMember(reply, "name", name)) return MalformedReply("session");
  // The returned name is checked before it is handed out, because later calls put it straight into
  // URL paths.
  HV_RETURN_IF_ERROR(CheckSession(name));
  return name;
}

Result<std::vector<std::string>> DataClient::BatchCreateSessions(
    int count, const common::ExecutionContext& context) const {
  // A count below one is rejected before any request is made.
  if (count < 1) return Error::InvalidArgument("At least one session must be asked for.");
  HV_ASSIGN_OR_RETURN(auto reply,
                      connection_->Call("POST", database_path_ + "/sessions:batchCreate",
                                        Json{{"sessionCount", count}}, {}, context));
  std::vector<std::string> names;
  const Json* sessions = common::FindJsonMember(reply, "session");
  // An empty array yields an empty vector. One bad entry fails the whole call, and the names read
  // before it are dropped.
  if (sessions == nullptr || !sessions->is_array()) return MalformedReply("list of sessions");
  for (const Json& s : *sessions) {
    std::string name;
    if (!common::ReadJsonMember(s, "name", name)) return MalformedReply("session");
    HV_RETURN_IF_ERROR(CheckSession(name));
    names.push_back(std::move(name));
  }
  return names;
}

Status DataClient::DeleteSession(const std::string& session,
                                 const common::ExecutionContext& context) const {
  HV_RETURN_IF_ERROR(CheckSession(session));
  // A DELETE is sent with no body.
  HV_RETURN_IF_ERROR(connection_->Call("DELETE", session, std::nullopt, {}, context));
  return common::OkStatus();
}

Result<ResultSet> DataClient::ExecuteSql(const std::string& session, const std::string& sql,
                                         const std::map<std::string, Value>& params,
                                         const TransactionSelector& transaction, int64_t seqno,
                                         const common::ExecutionContext& context) const {
  HV_RETURN_IF_ERROR(CheckSession(session));
  HV_ASSIGN_OR_RETURN(auto body, SqlRequestBody(sql, params, transaction, seqno));
  // The raw text is fetched so that DecodeResultSet can read it the way it reads a streamed part.
  HV_ASSIGN_OR_RETURN(auto reply,
                      connection_->CallText("POST", session + ":executeSql", body, {}, context));
  return DecodeResultSet(std::move(reply));
}

Result<ResultSet> DataClient::ExecuteDml(const std::string& session, const std::string& sql,
                                         const std::map<std::string, Value>& params,
                                         const std::string& transaction_id, int64_t seqno,
                                         const common::ExecutionContext& context) const {
  HV_RETURN_IF_ERROR(CheckSession(session));
  // DML always names the open transaction, never a single-use or begin selector.
  HV_ASSIGN_OR_RETURN(auto body,
                      SqlRequestBody(sql, params, TransactionSelector::Id(transaction_id), seqno));
  return connection_->WriteText("statement", "POST", session + ":executeSql", body, context,
                                DecodeDmlResultSet);
}

Result<std::unique_ptr<RowReader>> DataClient::ExecuteStreamingSql(
    const std::string& session, const std::string& sql, const std::map<std::string, Value>& params,
    const TransactionSelector& transaction, int64_t seqno, RowReader::Options options,
    RowReader::OnEnd on_end) const {
  // Every early failure goes through here, so `on_end` runs even when no reader is made.
  auto fail = [&](Error e) -> Result<std::unique_ptr<RowReader>> {
    if (on_end) on_end(e);
    return e;
  };
  if (Status checked = CheckSession(session); !checked.ok()) return fail(checked.error());
  auto body = SqlRequestBody(sql, params, transaction, seqno);
  if (!body.ok()) return fail(std::move(body).error());
  // The opener keeps its own copies of the connection, path, body and context, so it outlives this
  // call and can be called again.
  RowReader::Opener opener = [connection = connection_, path = session + ":executeStreamingSql",
                              body = std::move(*body),
                              context = options.context](const std::string& token) {
    // An empty token means the first open. Otherwise a copy of the body gets the resume token, so
    // the captured body stays unchanged for later reopenings.
    if (token.empty()) return connection->OpenStream(path, body, context);
    Json resumed = body;
    resumed["resumeToken"] = token;
    return connection->OpenStream(path, resumed, context);
  };
  return RowReader::Start(std::move(opener), std::move(options), std::move(on_end));
}

Result<std::string> DataClient::BeginTransaction(const std::string& session,
                                                 const common::ExecutionContext& context) const {
  HV_RETURN_IF_ERROR(CheckSession(session));
  Json body = {{"options", {{"readWrite", Json::object()}}}};
  HV_ASSIGN_OR_RETURN(auto reply,
                      connection_->Call("POST", session + ":beginTransaction", body, {}, context));
  std::string id;
  // An id that is present but empty is treated as a malformed reply.
  if (!common::ReadJsonMember(reply, "id", id) || id.empty()) return MalformedReply("transaction");
  return id;
}

Result<Timestamp> DataClient::DoCommit(const std::string& session, Json body,
                                       const std::vector<Mutation>& mutations,
                                       const common::ExecutionContext& context) const {
  HV_RETURN_IF_ERROR(CheckSession(session));
  // Mutations are encoded before the write, so an encoding or row-length error returns before
  // anything is sent.
  HV_ASSIGN_OR_RETURN(auto encoded, EncodeMutations(mutations));
  body["mutations"] = std::move(encoded);
  return connection_->Write("commit", "POST", session + ":commit", body, context, ReadCommitTime);
}

Result<Timestamp> DataClient::Commit(const std::string& session, const std::string& transaction_id,
                                     const std::vector<Mutation>& mutations,
                                     const common::ExecutionContext& context) const {
  // `body` names the open transaction, and DoCommit adds the mutations to it.
  return DoCommit(session, {{"transactionId", transaction_id}}, mutations, context);
}

Result<Timestamp> DataClient::CommitSingleUse(const std::string& session,
                                              const std::vector<Mutation>& mutations,
                                              const common::ExecutionContext& context) const {
  // The service runs the mutations in a read-write transaction begun and committed by this one
  // request.
  return DoCommit(session, {{"singleUseTransaction", {{"readWrite", Json::object()}}}}, mutations,
                  context);
}

Status DataClient::Rollback(const std::string& session, const std::string& transaction_id,
                            const common::ExecutionContext& context) const {
  HV_RETURN_IF_ERROR(CheckSession(session));
  HV_RETURN_IF_ERROR(connection_->Call("POST", session + ":rollback",
                                       Json{{"transactionId", transaction_id}}, {}, context));
  return common::OkStatus();
}

}  // namespace halvane::spanner
