// The time limit of a streamed read against a service that keeps its bytes
// coming without completing a part: blanks as fast as the client takes them,
// or a part that trickles in. Only a whole part renews the limit; the
// caller's own time with the rows it was handed does not count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/matchers.h"
#include "spanner/row_reader.h"
#include "spanner/scripted_service.h"
#include "spanner/spanner_client.h"

namespace halvane::spanner {
namespace {

using common::ExecutionContext;
using common::StatusCode;
using ::halvane::testing::IsOk;
using ::halvane::testing::ScriptedService;
using Json = nlohmann::json;

constexpr char kDatabase[] = "projects/test-project/instances/inst-1/databases/db-1";
constexpr char kSession[] = "projects/test-project/instances/inst-1/databases/db-1/sessions/s1";
constexpr auto kLimit = std::chrono::milliseconds(1000);

// A part with one row of one STRING column; the first carries the columns.
ScriptedService::Piece Part(const char* value, bool first) {
  Json part = {{"values", {value}}, {"resumeToken", std::string("after-") + value}};
  if (first)
    part["metadata"] = {
        {"rowType", {{"fields", {{{"name", "s"}, {"type", {{"code", "STRING"}}}}}}}}};
  return {Json{{"result", std::move(part)}}.dump() + "\n", nullptr};
}

// Blanks between parts, sent until the client hangs up, as fast as it takes
// them.
ScriptedService::Piece EndlessBlanks() {
  return {std::string(16 << 10, ' '), nullptr, int64_t{1} << 40};
}

// Cancels a context after a while unless it is destroyed first, so that a
// read the time limit fails to end still ends, and the test fails rather
// than hangs.
class Watchdog {
 public:
  explicit Watchdog(ExecutionContext context)
      : thread_([this, context]() mutable {
          std::unique_lock<std::mutex> lock(mu_);
          if (!woken_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) {
            context.Cancel();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    woken_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable woken_;
  bool done_ = false;
  std::thread thread_;
};

class StreamedReadTimeLimitTest : public ::testing::Test {
 protected:
  StreamedReadTimeLimitTest() : client_("test-project", "inst-1", "db-1", "c") {
    client_.AddClientOptions({WithEndpoint(service_.url())});
    client_.SetTimeout(kLimit.count());
    service_.SetReply(std::string("/v1/") + kDatabase + "/sessions", 200,
                      Json{{"name", kSession}}.dump());
  }

  void SetStream(std::vector<ScriptedService::Piece> pieces) {
    service_.SetReplies(std::string("/v1/") + kSession + ":executeStreamingSql",
                        {{200, std::move(pieces), false}});
  }

  ScriptedService service_;
  SpannerClient client_;
};

TEST_F(StreamedReadTimeLimitTest, BytesThatCompleteNoPartRenewNothing) {
  // One byte of a value at a time, each soon after the last.
  ScriptedService::Piece trickle{
      "b", [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }, int64_t{1} << 40};
  struct Case {
    const char* label;
    std::vector<ScriptedService::Piece> pieces;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"blanks at full speed before the first part", {EndlessBlanks()}, {}},
      {"blanks at full speed after a part", {Part("a", true), EndlessBlanks()}, {"a"}},
      {"a part that trickles in",
       {Part("a", true), {R"({"result":{"values":["a)", nullptr}, trickle},
       {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetStream(c.pieces);
    auto context = ExecutionContext::WithCancel();
    const auto start = std::chrono::steady_clock::now();
    QueryResult read;
    {
      Watchdog watchdog(context);
      read = client_.UnparsedQuery("SELECT s FROM t", context);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code(), StatusCode::kDeadlineExceeded) << read.error().message();
    std::vector<std::string> rows;
    for (const Row& row : read->rows) rows.push_back(row[0].string_value());
    EXPECT_EQ(rows, c.rows);
    EXPECT_LT(took, kLimit + std::chrono::seconds(1));
  }
}

// A caller that takes longer than the limit with each row it was handed
// still gets every row: the service sends each part as soon as the row
// before it was handed out.
TEST_F(StreamedReadTimeLimitTest, TheCallersTimeWithItsRowsDoesNotCount) {
  std::atomic<int> handed_out{0};
  auto after = [&](int rows, ScriptedService::Piece piece) {
    piece.before = [&handed_out, rows] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (handed_out < rows && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    return piece;
  };
  SetStream({Part("a", true), after(1, Part("b", false)), after(2, Part("c", false))});
  auto reader = client_.ReadRows("SELECT s FROM t", {}, "", ExecutionContext());
  ASSERT_THAT(reader, IsOk());
  std::vector<std::string> rows;
  while (true) {
    auto row = (*reader)->Next();
    ASSERT_THAT(row, IsOk());
    if (!row->has_value()) break;
    rows.push_back((**row)[0].string_value());
    ++handed_out;
    std::this_thread::sleep_for(kLimit + std::chrono::milliseconds(200));
  }
  EXPECT_THAT(rows, ::testing::ElementsAre("a", "b", "c"));
}

}  // namespace
}  // namespace halvane::spanner
