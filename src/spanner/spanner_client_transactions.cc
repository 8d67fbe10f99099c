// SpannerClient: sessions, retries of aborted transactions of its own, and
// read-write transactions kept open across calls by id.
//
// Invariants of an open transaction (txnHandle):
//  1. It is in `transactions` from a successful StartTransaction until a
//     commit or rollback takes it out; a failed start registers nothing.
//  2. Its session serves only this transaction while it is open.
//  3. Statements hold its turn while they talk to the service (a read until
//     its reader ends), so they run one at a time and each gets the next
//     sequence number.
//  4. A commit or rollback sets `ended` holding the turn and removes the
//     handle before it talks to the service; no statement uses it
//     afterwards.
#include <algorithm>
#include <chrono>
#include <semaphore>

#include "common/format.h"
#include "common/id.h"
#include "spanner/spanner_client.h"

namespace halvane::spanner {

using common::Error;
using common::ExecutionContext;
using common::Format;
using common::OkStatus;
using common::Result;
using common::Status;

struct SpannerClient::txnHandle {
  std::string Id;           // "txn_" and 22 characters
  Session session;          // serves this transaction alone
  std::string transaction;  // the service's id
  // One statement at a time. A semaphore, not a mutex: a reader may end on
  // another thread than the one that took the turn.
  std::binary_semaphore turn{1};
  int64_t seqno = 0;   // by the turn's holder: the last number given
  bool ended = false;  // by the turn's holder
};

namespace {

constexpr char kTransactionIdPrefix[] = "txn";
// Pauses between attempts of an aborted transaction of our own.
constexpr auto kFirstRetryPause = std::chrono::milliseconds(10);
constexpr auto kLongestRetryPause = std::chrono::milliseconds(500);
// How often a wait for a transaction's lock looks at the caller's context.
constexpr auto kLockStep = std::chrono::milliseconds(10);

Error NoSuchTransaction(const std::string& id) {
  return Error::NotFound(Format("No such transaction '{}'", id));
}

// The service forgets idle sessions; a call on one fails this way.
bool IsSessionNotFound(const Error& e) {
  return e.code() == common::StatusCode::kNotFound && e.message().starts_with("Session not found");
}

// Whether a session may serve the next call after `result`. A request cut
// short on our side may still run on the service, keeping the session busy.
bool SessionReusable(const Status& result) {
  if (result.ok()) return true;
  switch (result.error().kind()) {
    case common::ErrorKind::kCancelled:
    case common::ErrorKind::kTimeout:
    case common::ErrorKind::kNetwork:
      return false;
    default:
      return !IsSessionNotFound(result.error());
  }
}

// A transaction's turn, given back when the last copy goes.
class Turn {
 public:
  explicit Turn(std::binary_semaphore* turn)
      : held_(turn, [](std::binary_semaphore* t) { t->release(); }) {}

 private:
  std::shared_ptr<std::binary_semaphore> held_;
};

// Takes the handle's turn, or gives up when the caller cancels.
Result<Turn> TakeTurn(std::binary_semaphore& turn, const ExecutionContext& context) {
  while (!turn.try_acquire_for(kLockStep)) {
    if (context.IsCancelled()) {
      return Error::Cancelled("Cancelled while waiting for the transaction's statement to end.");
    }
  }
  return Turn(&turn);
}

}  // namespace

// ---------------------------------------------------------------------------
// Sessions and retries

Result<SpannerClient::Session> SpannerClient::TakeSession(const DataClient& data,
                                                          const ExecutionContext& context) {
  {
    std::lock_guard<std::mutex> lock(sessions_mu_);
    if (!idleSessions_.empty()) {
      Session s = std::move(idleSessions_.back());
      idleSessions_.pop_back();
      return s;
    }
  }
  return data.CreateSession(context);
}

void SpannerClient::ReturnSession(Session session) {
  std::lock_guard<std::mutex> lock(sessions_mu_);
  idleSessions_.push_back(std::move(session));
}

Result<SpannerClient::Session> SpannerClient::SessionForAttempt(const DataClient& data, int attempt,
                                                                const ExecutionContext& context) {
  if (attempt == 0) return TakeSession(data, context);
  return data.CreateSession(context);
}

Status SpannerClient::WithSession(const ExecutionContext& context, const SessionCall& call) {
  HV_ASSIGN_OR_RETURN(auto data, getClient());
  for (int attempt = 0;; ++attempt) {
    HV_ASSIGN_OR_RETURN(auto session, SessionForAttempt(*data, attempt, context));
    Status done = call(*data, session);
    if (SessionReusable(done)) {
      ReturnSession(std::move(session));
    } else if (attempt == 0 && IsSessionNotFound(done.error())) {
      continue;  // once more, on a new session
    }
    return done;
  }
}

Status SpannerClient::RetryAborted(const ExecutionContext& context,
                                   const std::function<Status()>& attempt) {
  const auto give_up = std::chrono::steady_clock::now() + wait_.deadline;
  std::chrono::milliseconds pause = kFirstRetryPause;
  while (true) {
    Status done = attempt();
    if (done.ok() || done.error().code() != common::StatusCode::kAborted) return done;
    auto next = std::chrono::steady_clock::now() + pause;
    if (next >= give_up) return done;
    HV_RETURN_IF_ERROR(SleepUntil(next, context));
    pause = std::min(pause * 2,
                     std::chrono::duration_cast<std::chrono::milliseconds>(kLongestRetryPause));
  }
}

Result<std::unique_ptr<RowReader>> SpannerClient::readSingleUse(
    const std::string& sql, const std::map<std::string, Value>& params,
    const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto data, getClient());
  for (int attempt = 0;; ++attempt) {
    HV_ASSIGN_OR_RETURN(auto session, SessionForAttempt(*data, attempt, context));
    auto on_end = [this, session = session](const Status& status) {
      if (SessionReusable(status)) ReturnSession(session);
    };
    auto reader = data->ExecuteStreamingSql(session, sql, params, TransactionSelector::SingleUse(),
                                            0, {true, wait_, context, RowReader::kHoldBackBytes},
                                            std::move(on_end));
    if (!reader.ok() && attempt == 0 && IsSessionNotFound(reader.error())) continue;
    return reader;
  }
}

Status SpannerClient::runAutocommitDml(const std::string& sql,
                                       const std::map<std::string, Value>& params,
                                       const ExecutionContext& context) {
  return RetryAborted(context, [&] {
    return WithSession(context, [&](const DataClient& data, const Session& s) -> Status {
      HV_ASSIGN_OR_RETURN(auto txn, data.BeginTransaction(s, context));
      auto rows = data.ExecuteSql(s, sql, params, TransactionSelector::Id(txn), 1, context);
      Status ran = rows.ok() ? CheckDmlResult(*rows) : Status(rows.error());
      if (!ran.ok()) {
        // Ended at once, also when the caller cancelled: a transaction left
        // open holds its locks until the service times it out. Never
        // committed, the statement was not applied.
        (void)data.Rollback(s, txn, ExecutionContext());
        return ran;
      }
      HV_RETURN_IF_ERROR(data.Commit(s, txn, {}, context));
      return OkStatus();
    });
  });
}

Status SpannerClient::ApplyMutations(const std::vector<Mutation>& mutations,
                                     const ExecutionContext& context) {
  return RetryAborted(context, [&] {
    return WithSession(context, [&](const DataClient& data, const Session& s) -> Status {
      HV_RETURN_IF_ERROR(data.CommitSingleUse(s, mutations, context));
      return OkStatus();
    });
  });
}

// ---------------------------------------------------------------------------
// Open transactions

std::shared_ptr<SpannerClient::txnHandle> SpannerClient::newTxnHandle(Session session,
                                                                      std::string transaction) {
  auto handle = std::make_shared<txnHandle>();
  handle->Id = common::GenerateId(kTransactionIdPrefix);
  handle->session = std::move(session);
  handle->transaction = std::move(transaction);
  std::lock_guard<std::mutex> lock(transactionsMux);
  transactions[handle->Id] = handle;
  return handle;
}

Result<std::shared_ptr<SpannerClient::txnHandle>> SpannerClient::getTransaction(
    const std::string& id) {
  std::lock_guard<std::mutex> lock(transactionsMux);
  auto it = transactions.find(id);
  if (it == transactions.end()) return NoSuchTransaction(id);
  return it->second;
}

std::shared_ptr<SpannerClient::txnHandle> SpannerClient::deleteTransaction(const std::string& id) {
  std::lock_guard<std::mutex> lock(transactionsMux);
  auto it = transactions.find(id);
  if (it == transactions.end()) return nullptr;
  auto handle = std::move(it->second);
  transactions.erase(it);
  return handle;
}

Result<std::string> SpannerClient::StartTransaction(const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto data, getClient());
  for (int attempt = 0;; ++attempt) {
    HV_ASSIGN_OR_RETURN(auto session, SessionForAttempt(*data, attempt, context));
    auto txn = data->BeginTransaction(session, context);
    if (!txn.ok()) {
      Status failed = std::move(txn).error();
      if (SessionReusable(failed)) {
        ReturnSession(std::move(session));
      } else if (attempt == 0 && IsSessionNotFound(failed.error())) {
        continue;
      }
      return std::move(failed).error();
    }
    return newTxnHandle(std::move(session), std::move(*txn))->Id;
  }
}

// An open transaction's turn for one statement, with the statement's
// sequence number.
struct SpannerClient::StatementTurn {
  std::shared_ptr<txnHandle> handle;
  Turn turn;
  int64_t seqno;
};

Result<SpannerClient::StatementTurn> SpannerClient::takeStatementTurn(
    const std::string& transaction_id, const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto handle, getTransaction(transaction_id));
  HV_ASSIGN_OR_RETURN(auto turn, TakeTurn(handle->turn, context));
  // A commit or rollback took it while this statement waited.
  if (handle->ended) return NoSuchTransaction(transaction_id);
  // Each statement gets a new number, also when its request fails: the
  // service refuses a number reused for another statement.
  const int64_t seqno = ++handle->seqno;
  return StatementTurn{std::move(handle), std::move(turn), seqno};
}

Result<std::unique_ptr<RowReader>> SpannerClient::readInTransaction(
    const std::string& transaction_id, const std::string& sql,
    const std::map<std::string, Value>& params, const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto data, getClient());
  HV_ASSIGN_OR_RETURN(auto statement, takeStatementTurn(transaction_id, context));
  const txnHandle& h = *statement.handle;
  // The reader keeps the turn, and the handle, until it ends.
  auto on_end = [statement = statement](const Status&) {};
  return data->ExecuteStreamingSql(
      h.session, sql, params, TransactionSelector::Id(h.transaction), statement.seqno,
      {false, wait_, context, RowReader::kHoldBackBytes}, std::move(on_end));
}

Status SpannerClient::runInTransaction(const std::string& transaction_id, const std::string& sql,
                                       const std::map<std::string, Value>& params,
                                       const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto data, getClient());
  HV_ASSIGN_OR_RETURN(auto statement, takeStatementTurn(transaction_id, context));
  const txnHandle& h = *statement.handle;
  HV_RETURN_IF_ERROR(
      data->ExecuteDml(h.session, sql, params, h.transaction, statement.seqno, context));
  return OkStatus();
}

Result<std::shared_ptr<SpannerClient::txnHandle>> SpannerClient::endTransaction(
    const std::string& id, const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto handle, getTransaction(id));
  // Held until the transaction is marked ended.
  HV_ASSIGN_OR_RETURN(const Turn turn, TakeTurn(handle->turn, context));
  // Another commit or rollback took it first.
  if (handle->ended) return NoSuchTransaction(id);
  handle->ended = true;
  deleteTransaction(id);
  return handle;
}

Result<Timestamp> SpannerClient::CommitTransaction(const std::string& id,
                                                   const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto data, getClient());
  HV_ASSIGN_OR_RETURN(auto handle, endTransaction(id, context));
  const txnHandle& h = *handle;
  auto committed = data->Commit(h.session, h.transaction, {}, context);
  if (committed.ok() || SessionReusable(committed.error())) ReturnSession(h.session);
  return committed;
}

Status SpannerClient::RollbackTransaction(const std::string& id, const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto data, getClient());
  HV_ASSIGN_OR_RETURN(auto handle, endTransaction(id, context));
  const txnHandle& h = *handle;
  Status rolled_back = data->Rollback(h.session, h.transaction, context);
  if (SessionReusable(rolled_back)) ReturnSession(h.session);
  return rolled_back;
}

}  // namespace halvane::spanner
