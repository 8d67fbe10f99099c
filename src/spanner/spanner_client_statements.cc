// SpannerClient: statements of the dialect run by family, the schema cache
// built from the database's DDL, and record writes as mutations.
#include <future>

#include "common/format.h"
#include "spanner/spanner_client.h"
#include "sql/ddl_tools.h"
#include "sql/parser.h"
#include "sql/tree/console_node.h"

namespace halvane::spanner {

using common::Error;
using common::ExecutionContext;
using common::Format;
using common::OkStatus;
using common::Result;
using common::Status;

namespace {

// Runs through QueryWithParams in Warmup, so it is parsed and read as a single-use select like any
// user query.
constexpr char kWarmupQuery[] = "select * from information_schema.tables limit 1";

// Converts every parameter with FromParameterValue. The first failure, in name order, stops the
// conversion and its error names that parameter. Empty params give an empty map.
Result<std::map<std::string, Value>> ToValues(const QueryParameters& params) {
  // In order of name, so that the parameter an error names is the same
  // whatever the order of the hash.
  std::map<std::string_view, const common::ParameterValue*> by_name;
  // The keys are views into params, so by_name is valid only while params lives. On a repeated
  // name, emplace keeps the first entry.
  for (const auto& [name, value] : params) by_name.emplace(name, &value);
  std::map<std::string, Value> out;
  for (const auto& [name, value] : by_name) {
    auto v = FromParameterValue(*value);
    if (!v.ok()) {
      return Error::InvalidArgument(
          Format("The parameter {} cannot be sent: {}", name, v.error().message()));
    }
    // The name is copied out because the view points into params, which the result must not depend
    // on.
    out.emplace(std::string(name), std::move(*v));
  }
  return out;
}

// Only insert, update and delete count as DML. ExecuteDML refuses every other type with "not dml".
bool IsDml(int type) {
  return type == sql::StatementTypeDMLInsert || type == sql::StatementTypeDMLUpdate ||
         type == sql::StatementTypeDMLDelete;
}

}  // namespace

// ---------------------------------------------------------------------------
// Statements

Result<std::unique_ptr<RowReader>> SpannerClient::ReadRows(const std::string& sql,
                                                           const QueryParameters& params,
                                                           const std::string& transaction_id,
                                                           const ExecutionContext& context) {
  // Parameters are converted before any session is taken, so a bad parameter fails without a call
  // to the service. An empty transaction id gives a single-use read; any other id joins that open
  // transaction.
  HV_ASSIGN_OR_RETURN(auto values, ToValues(params));
  if (transaction_id.empty()) return readSingleUse(sql, values, context);
  return readInTransaction(transaction_id, sql, values, context);
}

// Parses the whole text, then runs the statements in order and stops at the first failure. Only
// the last statement's result is returned, so rows from earlier selects are dropped. For example,
// "select 1; select 2" runs each as its own rendered text and returns the rows of select 2. If
// there are no statements, the result is a default-built QueryResult.
QueryResult SpannerClient::QueryWithParams(const std::string& sql, const QueryParameters& params,
                                           const std::string& transaction_id,
                                           const ExecutionContext& context) {
  sql::SqlParserOptions options;
  options.Parameters = params;
  options.SkipRuleCaptures = true;  // only the statements are read
  auto parsed = sql::ParseSql(sql, options);
  if (!parsed.ok()) return {{}, std::move(parsed.Status).error()};
  const auto& statements = parsed.Output->Statements;
  QueryResult last;
  for (const auto& statement : statements) {
    if (statement == nullptr) return {{}, Error::Internal("The parse returned no statement.")};
    // One statement goes as typed; of several, each goes as its own text.
    std::string text = sql;
    if (statements.size() > 1) {
      auto own = statement->ToSql();
      if (!own.ok()) return {{}, std::move(own).error()};
      text = std::move(*own);
    }
    // Nothing here undoes earlier statements when a later one fails; whatever they applied stays
    // applied.
    last = ParsedQueryWithParams(*statement, text, params, transaction_id, context);
    if (!last.ok()) return last;
  }
  return last;
}

// Chooses how to run the statement by family (select, DDL, DML) first. Only statements outside
// those families are then matched by exact type.
QueryResult SpannerClient::ParsedQueryWithParams(const sql::SqlStatement& statement,
                                                 const std::string& sql,
                                                 const QueryParameters& params,
                                                 const std::string& transaction_id,
                                                 const ExecutionContext& context) {
  auto no_rows = [](Status status) { return QueryResult{{}, std::move(status)}; };
  // Checked first, so every branch fails the same way when no data client can be had.
  auto data = getClient();
  if (!data.ok()) return no_rows(std::move(data).error());
  std::string text = sql;
  // An empty text, as from a caller that has only the parsed tree, is replaced by the statement's
  // own rendering.
  if (text.empty()) {
    auto canonical = statement.ToSql();
    if (!canonical.ok()) return no_rows(std::move(canonical).error());
    text = std::move(*canonical);
  }
  switch (statement.GetStatementFamily()) {
    case sql::StatementFamilySelect: {
      // Goes through ReadRows so parameters are converted and the transaction id is honoured.
      // CollectRows then drains the reader into the result.
      auto reader = ReadRows(text, params, transaction_id, context);
      if (!reader.ok()) return no_rows(std::move(reader).error());
      return CollectRows(**reader);
    }
    case sql::StatementFamilyDDL:
      // DDL ignores params and transaction_id and returns no rows.
      return no_rows(ddlQuery(text, context));
    case sql::StatementFamilyDML:
      return no_rows(ExecuteDML(statement, params, transaction_id, context));
    default:
      break;
  }
  switch (statement.Type) {
    case sql::StatementTypeDQLCreateInstance: {
      const auto* create = statement.Get<sql::CreateInstanceStatement>();
      if (create == nullptr) break;
      // The new instance uses configName_, and the call waits until the long-running operation
      // finishes.
      auto op = CreateInstance(projectName_, create->Name, configName_, context);
      if (!op.ok()) return no_rows(std::move(op).error());
      return no_rows(awaitChange("instance creation", std::move(*op), context));
    }
    case sql::StatementTypeDQLDropInstance: {
      const auto* drop = statement.Get<sql::DropInstanceStatement>();
      if (drop == nullptr) break;
      return no_rows(DropInstance(projectName_, drop->Name, context));
    }
    case sql::StatementTypeDQLDropDatabase: {
      const auto* drop = statement.Get<sql::DropDatabaseStatement>();
      if (drop == nullptr) break;
      // Drops the database within this client's instance, not within the instance the client was
      // built for a different database.
      return no_rows(DropDatabase(projectName_, instanceName_, drop->Name, context));
    }
    default:
      break;
  }
  // Reached for any other type, and also when Get finds no node of the expected kind.
  return no_rows(Error::InvalidArgument("Unrecognized DQL type"));
}

QueryResult SpannerClient::Query(const std::string& sql) {
  return QueryWithParams(sql, {}, "", ExecutionContext());
}

QueryResult SpannerClient::SimpleQuery(const std::string& sql, const ExecutionContext& context) {
  return QueryWithParams(sql, {}, "", context);
}

// Skips the parser, so the text goes to the service as-is in a single-use read, with no DDL or DML
// dispatch and no statement splitting.
QueryResult SpannerClient::UnparsedQuery(const std::string& sql, const ExecutionContext& context) {
  auto reader = readSingleUse(sql, {}, context);
  if (!reader.ok()) return {{}, std::move(reader).error()};
  return CollectRows(**reader);
}

Status SpannerClient::ExecuteDML(const sql::SqlStatement& statement, const QueryParameters& params,
                                 const std::string& transaction_id,
                                 const ExecutionContext& context) {
  HV_RETURN_IF_ERROR(getClient());
  if (!IsDml(statement.Type)) return Error::InvalidArgument("not dml");
  // The table comes from the statement's sub-node. A sub-node without a table gives the Internal
  // error below.
  const auto* target = dynamic_cast<const sql::AstNodeWithTable*>(statement.SubNode());
  std::unique_ptr<sql::Path> table = target ? target->GetTable() : nullptr;
  if (table == nullptr) return Error::Internal("The DML statement names no table.");
  // Dotted names are the service's logical names; DML runs only on the
  // database's own tables.
  if (table->GetNumElements() > 1) {
    return Error::InvalidArgument(
        Format("Should never do DML on a table name with multiple segments, attempting '{}'",
               table->String()));
  }
  HV_ASSIGN_OR_RETURN(auto values, ToValues(params));
  // The SQL sent is rendered from the parsed statement, not the caller's text.
  HV_ASSIGN_OR_RETURN(const std::string text, statement.ToSql());
  // Without an id, the statement runs in its own transaction that is begun, run and committed,
  // with retries on abort. With an id, it takes that open transaction's next sequence number.
  if (transaction_id.empty()) return runAutocommitDml(text, values, context);
  return runInTransaction(transaction_id, text, values, context);
}

// Trailing semicolons are stripped before the DDL is sent, and the schema cache is emptied both
// before and after the wait.
Status SpannerClient::ddlQuery(const std::string& ddl, const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto admin, getDatabaseAdminClient());
  HV_ASSIGN_OR_RETURN(auto op, admin->UpdateDatabaseDdl(projectName_, instanceName_, databaseName_,
                                                        {WithoutTrailingSemicolon(ddl)}, context));
  // Emptied before the wait so readers rebuild the schema instead of using one that the change is
  // about to make stale.
  SetDatabaseSchema(nullptr);
  Status done = awaitChange("DDL change", std::move(op), context);
  // A read that ran during the change may have cached the old schema.
  SetDatabaseSchema(nullptr);
  return done;
}

// ---------------------------------------------------------------------------
// Schema cache

Status SpannerClient::PopulateDatabaseSchema(const ExecutionContext& context) {
  // The generation is read before the DDL fetch. A concurrent store that bumps it makes this
  // fetch's result be discarded. For example, if generation 4 is read and another populate stores
  // and bumps it to 5, this call sees 5 != 4 and returns Ok without storing, so a caller may still
  // find no schema.
  HV_ASSIGN_OR_RETURN(auto admin, getDatabaseAdminClient());
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(schema_mu_);
    generation = schemaGeneration_;
  }
  HV_ASSIGN_OR_RETURN(auto ddl,
                      admin->GetDatabaseDdl(projectName_, instanceName_, databaseName_, context));
  auto built = sql::DDLsToDatabaseSchema(ddl);
  if (!built.ok()) return std::move(built.Status).error();
  std::lock_guard<std::mutex> lock(schema_mu_);
  // A DDL change or another schema came meanwhile: this one may be older.
  if (schemaGeneration_ != generation) return OkStatus();
  databaseSchema_ = std::move(built.Schema);
  // The bump makes any populate that started before this store discard its own result.
  ++schemaGeneration_;
  return OkStatus();
}

// Fetches only when the cache is empty. Two callers that both find it empty will both fetch, and
// the generation check keeps one result.
Status SpannerClient::EnsureHasDatabaseSchema(const ExecutionContext& context) {
  if (GetDatabaseSchema() != nullptr) return OkStatus();
  return PopulateDatabaseSchema(context);
}

// Does not populate the cache; EnsureHasDatabaseSchema or PopulateDatabaseSchema must have run
// first, or the result is NotFound.
Result<common::TableSchemaPtr> SpannerClient::GetTableSchema(const std::string& name) {
  auto schema = GetDatabaseSchema();
  if (schema == nullptr) return Error::NotFound("No database schema populated");
  HV_ASSIGN_OR_RETURN(auto table, schema->GetTableFromName(name, ExecutionContext()));
  if (table == nullptr) return Error::NotFound(Format("Could not find table schema for {}", name));
  return table;
}

// Runs the schema fetch and a sample query at the same time. Both futures are joined before
// returning, so the by-reference captures outlive both tasks. A schema error is returned in
// preference to a query error.
Status SpannerClient::Warmup(const ExecutionContext& context) {
  // Both parse; ParseSql keeps its state per call, so they may overlap.
  auto schema = std::async(std::launch::async, [&] { return PopulateDatabaseSchema(context); });
  auto query = std::async(std::launch::async,
                          [&] { return QueryWithParams(kWarmupQuery, {}, "", context).status; });
  Status first = schema.get();
  Status second = query.get();
  if (!first.ok()) return first;
  return second;
}

// ---------------------------------------------------------------------------
// Record writes

Status SpannerClient::InsertAll(const std::string& table, const std::vector<std::string>& columns,
                                const std::vector<std::vector<Value>>& rows,
                                const ExecutionContext& context) {
  HV_RETURN_IF_ERROR(getClient());
  std::vector<Mutation> mutations;
  mutations.reserve(rows.size());
  // Each row becomes its own insert mutation with the same column list. An empty rows vector
  // passes an empty list to ApplyMutations.
  for (const auto& row : rows) mutations.push_back({Mutation::kInsert, table, columns, {row}});
  return ApplyMutations(mutations, context);
}

namespace {

Mutation RecordMutation(Mutation::Op op, const std::string& table, const RecordColumns& record) {
  // rows starts with one empty row so that rows[0] exists. Columns and values are appended in
  // record order and stay aligned by index.
  Mutation m{op, table, {}, {{}}};
  for (const ColumnValue& field : record) {
    m.columns.push_back(field.column);
    m.rows[0].push_back(field.value);
  }
  return m;
}

}  // namespace

Status SpannerClient::InsertStruct(const std::string& table, const RecordColumns& record,
                                   const ExecutionContext& context) {
  HV_RETURN_IF_ERROR(getClient());
  return ApplyMutations({RecordMutation(Mutation::kInsert, table, record)}, context);
}

Status SpannerClient::UpsertStruct(const std::string& table, const RecordColumns& record,
                                   const ExecutionContext& context) {
  return UpsertStructs(table, {record}, context);
}

// All records go to a single ApplyMutations call, so they are committed together in one single-use
// commit, which is retried as a whole when aborted.
Status SpannerClient::UpsertStructs(const std::string& table,
                                    const std::vector<RecordColumns>& records,
                                    const ExecutionContext& context) {
  HV_RETURN_IF_ERROR(getClient());
  std::vector<Mutation> mutations;
  mutations.reserve(records.size());
  for (const auto& record : records) {
    mutations.push_back(RecordMutation(Mutation::kInsertOrUpdate, table, record));
  }
  return ApplyMutations(mutations, context);
}

}  // namespace halvane::spanner
