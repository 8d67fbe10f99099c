// The time limits of a streamed read against a service that keeps it going
// without getting further: bytes that complete no part (blanks as fast as
// the client takes them, a part that trickles in), whole parts that bring
// nothing, and resumed streams that come back to where the read has been.
// Only progress renews the limit; the caller's own time with the rows it was
// handed does not count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The rows' values.
std::vector<std::string> Strings(const QueryResult& read) {
  std::vector<std::string> out;
  for (const Row& row : read->rows) out.push_back(row[0].string_value());
  return out;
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

  // Reads every row, under a watchdog; `*took` is set to how long it took.
  QueryResult ReadAll(std::chrono::steady_clock::duration* took) {
    auto context = ExecutionContext::WithCancel();
    const auto start = std::chrono::steady_clock::now();
    QueryResult read;
    {
      Watchdog watchdog(context);
      read = client_.UnparsedQuery("SELECT s FROM t", context);
    }
    *took = std::chrono::steady_clock::now() - start;
    return read;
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
    std::chrono::steady_clock::duration took;
    QueryResult read = ReadAll(&took);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code(), StatusCode::kDeadlineExceeded) << read.error().message();
    EXPECT_EQ(Strings(read), c.rows);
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

// The part `members` in the emulator's form, sent `repeat` times, each
// `pause` after the one before.
ScriptedService::Piece Sent(Json members, int64_t repeat = 1,
                            std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  std::function<void()> wait;
  if (pause.count() > 0) wait = [pause] { std::this_thread::sleep_for(pause); };
  return {Json{{"result", std::move(members)}}.dump() + "\n", std::move(wait), repeat};
}

// The parts `members` makes of 0, 1, 2 ..., sent until the client hangs up,
// as fast as it takes them: each can carry a token never sent before.
ScriptedService::Piece Endless(std::function<Json(int64_t)> members) {
  return {"", nullptr, int64_t{1} << 40, [members = std::move(members)](int64_t i) {
            return Json{{"result", members(i)}}.dump() + "\n";
          }};
}

// A resume token never sent before, the i-th.
std::string Unseen(int64_t i) { return "u" + std::to_string(i); }

// The rows r<from> to r<to> as the values of a part, with `token` when given;
// `first`: the part states the columns.
Json Rows(int from, int to, const std::string& token = "", bool first = false) {
  Json part = {{"values", Json::array()}};
  for (int i = from; i <= to; ++i) part["values"].push_back("r" + std::to_string(i));
  if (!token.empty()) part["resumeToken"] = token;
  if (first) {
    part["metadata"] = {
        {"rowType", {{"fields", {{{"name", "s"}, {"type", {{"code", "STRING"}}}}}}}}};
  }
  return part;
}

// A piece of a chunked STRING value, with `token` when given; `goes_on`: the
// value continues in the next part.
Json Chunk(const char* text, bool goes_on, const std::string& token = "") {
  Json part = {{"values", {text}}, {"chunkedValue", goes_on}};
  if (!token.empty()) part["resumeToken"] = token;
  return part;
}

std::vector<std::string> Names(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("r" + std::to_string(i));
  return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Only progress keeps a read alive: a row completed, text added to a value,
// or a resume token the read has not seen. Filler ends at the time limit; a
// stream sent again that comes back to tokens seen before, before any new
// one, ends at the wait deadline, having dropped the rows before them; after
// a resume, rows count only once a new token follows them. Anywhere else a
// token seen before is the service saying it again: every row and every
// piece of a value beside it is kept, once, in order. No row is handed out
// twice, except one round of two tokens that alternate: the second is new
// when it comes.
TEST_F(StreamedReadTimeLimitTest, OnlyProgressKeepsAReadAliveAndNothingSentIsLost) {
  constexpr auto kWait = std::chrono::milliseconds(1000);
  constexpr auto kSlowly = std::chrono::milliseconds(300);
  constexpr int64_t kEndless = int64_t{1} << 40;
  client_.SetWaitOptions({std::chrono::milliseconds(5), kWait});
  using Reply = ScriptedService::Reply;
  auto cut = [](std::vector<ScriptedService::Piece> pieces) {
    return Reply{200, std::move(pieces), true};
  };
  auto whole = [](std::vector<ScriptedService::Piece> pieces) {
    return Reply{200, std::move(pieces), false};
  };
  // Fifty rows, a token after every ten; then, when `more`, ten rows more.
  auto fifty = [](bool more) {
    std::vector<ScriptedService::Piece> out;
    for (int i = 1; i <= 50; i += 10) {
      out.push_back(Sent(Rows(i, i + 9, "t" + std::to_string(i + 9), i == 1)));
    }
    if (more) out.push_back(Sent(Rows(51, 60, "t60")));
    return out;
  };
  // A row a part, `pause` apart, each with a new token when `tokens`.
  auto one_by_one = [](int from, int to, std::chrono::milliseconds pause, bool tokens) {
    std::vector<ScriptedService::Piece> out;
    for (int i = from; i <= to; ++i) {
      out.push_back(Sent(Rows(i, i, tokens ? "t" + std::to_string(i) : "", i == 1), 1, pause));
    }
    return out;
  };
  struct Case {
    const char* label;
    // By the token the request resumes from; "" is the first request.
    std::map<std::string, Reply> replies;
    StatusCode code;
    std::vector<std::string> rows;
    std::string last_resumed_from = "";
    // One round of rows comes twice, or rows have equal values.
    bool repeats = false;
  };
  const Case cases[] = {
      {"{} at full speed",
       {{"", whole({Sent(Rows(1, 2, "t1", true)), Sent(Json::object(), kEndless)})}},
       StatusCode::kDeadlineExceeded,
       Names(1, 2)},
      {"no values at full speed",
       {{"", whole({Sent(Rows(1, 2, "t1", true)), Sent({{"values", Json::array()}}, kEndless)})}},
       StatusCode::kDeadlineExceeded,
       Names(1, 2)},
      {"empty chunks of a value at full speed",
       {{"", whole({Sent({{"metadata", Rows(1, 1, "", true)["metadata"]},
                          {"values", {"r1", "r"}},
                          {"chunkedValue", true},
                          {"resumeToken", "t1"}}),
                    Sent({{"values", {""}}, {"chunkedValue", true}}, kEndless)})}},
       StatusCode::kDeadlineExceeded,
       Names(1, 1)},
      {"a token seen before at full speed",
       {{"", whole({Sent(Rows(1, 2, "t1", true)), Sent({{"resumeToken", "t1"}}, kEndless)})}},
       StatusCode::kDeadlineExceeded,
       Names(1, 2)},
      {"resumed, rows with the token it was resumed from, at full speed",
       {{"", cut({Sent(Rows(1, 2, "t1", true))})},
        {"t1", whole({Sent(Rows(3, 3, "t1"), kEndless)})}},
       StatusCode::kDeadlineExceeded,
       Names(1, 2),
       "t1"},
      {"resumed, rows with an older token, at full speed",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, "t2"))})},
        {"t2", whole({Sent(Rows(3, 3, "t1"), kEndless)})}},
       StatusCode::kDeadlineExceeded,
       Names(1, 2),
       "t2"},
      // Gone back, a stream drops all it sends up to its resume token's part:
      // a token first seen there is no progress, whatever comes beside it.
      {"gone back to the start, then rows with tokens never seen, at full speed",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, "t2"))})},
        {"t2", whole({Sent(Rows(1, 1, "t1", true)),
                      Endless([](int64_t i) { return Rows(2, 2, Unseen(i)); })})}},
       StatusCode::kDeadlineExceeded,
       Names(1, 2),
       "t2"},
      {"gone back to an older token, then tokens never seen alone, at full speed",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, "t2")), Sent(Rows(3, 3, "t3"))})},
        {"t3", whole({Sent(Rows(2, 2, "t2")), Endless([](int64_t i) {
                        return Json{{"resumeToken", Unseen(i)}};
                      })})}},
       StatusCode::kDeadlineExceeded,
       Names(1, 3),
       "t3"},
      {"gone back, then chunks of a value with tokens never seen, at full speed",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, "t2"))})},
        {"t2", whole({Sent(Rows(1, 1, "t1", true)), Sent(Chunk("ab", true)),
                      Endless([](int64_t i) { return Chunk("cd", true, Unseen(i)); })})}},
       StatusCode::kDeadlineExceeded,
       Names(1, 2),
       "t2"},
      {"{} slowly",
       {{"", whole({Sent(Rows(1, 2, "t1", true)), Sent(Json::object(), kEndless, kSlowly)})}},
       StatusCode::kDeadlineExceeded,
       Names(1, 2)},
      {"resumed, rows without a token, slowly",
       {{"", cut({Sent(Rows(1, 2, "t2", true))})},
        {"t2", whole({Sent(Rows(3, 3), kEndless, kSlowly)})}},
       StatusCode::kDeadlineExceeded,
       Names(1, 2),
       "t2"},
      {"one token repeated",
       {{"", cut({Sent(Rows(1, 5, "t1", true))})}, {"t1", cut({Sent(Rows(1, 5, "t1", true))})}},
       StatusCode::kUnavailable,
       Names(1, 5),
       "t1"},
      {"resumed, the rows again without a token",
       {{"", cut({Sent(Rows(1, 5, "t1", true))})}, {"t1", cut({Sent(Rows(1, 5, "", true))})}},
       StatusCode::kUnavailable,
       Names(1, 5),
       "t1"},
      {"two tokens alternating",
       {{"", cut({Sent(Rows(1, 5, "A", true))})},
        {"A", cut({Sent(Rows(1, 5, "B", true))})},
        {"B", cut({Sent(Rows(1, 5, "A", true))})}},
       StatusCode::kUnavailable,
       Names(1, 5) + Names(1, 5),
       "B",
       true},
      {"resumed, a restart from the first token",
       {{"", cut(fifty(false))}, {"t50", whole(fifty(true))}},
       StatusCode::kOk,
       Names(1, 60),
       "t50"},
      {"resumed, then the service's error",
       {{"", cut({Sent(Rows(1, 3, "t3", true))})},
        {"t3",
         whole({Sent(Rows(4, 5)),
                {Json{{"error", {{"code", 11}, {"message", "division by zero"}}}}.dump() + "\n",
                 nullptr}})}},
       StatusCode::kOutOfRange,
       Names(1, 3),
       "t3"},
      // No row was handed out, so none can come twice: the last try's rows
      // come with the error.
      {"sent again from the start, no token ever",
       {{"", cut({Sent(Rows(1, 2, "", true))})}},
       StatusCode::kUnavailable,
       Names(1, 2)},
      {"honest: a break, then a resume from the last token",
       {{"", cut({Sent(Rows(1, 5, "t5", true)), Sent(Rows(6, 7))})},
        {"t5", whole({Sent(Rows(6, 10, "t10"))})}},
       StatusCode::kOk,
       Names(1, 10),
       "t5"},
      {"honest: a long read, a token every part",
       {{"", whole(one_by_one(1, 2000, std::chrono::milliseconds(0), true))}},
       StatusCode::kOk,
       Names(1, 2000)},
      {"honest: slowly, a token every part, with a resume",
       {{"", cut(one_by_one(1, 2, kSlowly, true))}, {"t2", whole(one_by_one(3, 7, kSlowly, true))}},
       StatusCode::kOk,
       Names(1, 7),
       "t2"},
      {"honest: slowly, rows without tokens",
       {{"", whole(one_by_one(1, 6, kSlowly, false))}},
       StatusCode::kOk,
       Names(1, 6)},
      // A stream never sent again: a token seen before replays nothing.
      {"honest: the same token on every part",
       {{"", whole({Sent(Rows(1, 1, "t", true)), Sent(Rows(2, 2, "t")), Sent(Rows(3, 3, "t")),
                    Sent(Rows(4, 4, "t")), Sent(Rows(5, 5, "t"))})}},
       StatusCode::kOk,
       Names(1, 5)},
      {"honest: tokens A, B, A, then a row without one",
       {{"", whole({Sent(Rows(1, 1, "A", true)), Sent(Rows(2, 2, "B")), Sent(Rows(3, 3, "A")),
                    Sent(Rows(4, 4))})}},
       StatusCode::kOk,
       Names(1, 4)},
      {"honest: t1 to t9, then a last row with t9 again",
       {{"", whole([&] {
           auto parts = one_by_one(1, 9, std::chrono::milliseconds(0), true);
           parts.push_back(Sent(Rows(10, 10, "t9")));
           return parts;
         }())}},
       StatusCode::kOk,
       Names(1, 10)},
      {"honest: a value in three chunks, the first two with the token before them",
       {{"", whole({Sent(Rows(1, 1, "t1", true)), Sent(Chunk("ab", true, "t1")),
                    Sent(Chunk("cd", true, "t1")), Sent(Chunk("ef", false))})}},
       StatusCode::kOk,
       {"r1", "abcdef"}},
      {"honest: a value in chunks that all carry the token before them",
       {{"", whole({Sent(Rows(1, 1, "t1", true)), Sent(Chunk("ab", true, "t1")),
                    Sent(Chunk("cd", true, "t1")), Sent(Chunk("ef", false, "t1"))})}},
       StatusCode::kOk,
       {"r1", "abcdef"}},
      {"honest: a token said again, then a break: the rows after it come again",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, "t1"))})},
        {"t1", whole({Sent(Rows(2, 3, "t3"))})}},
       StatusCode::kOk,
       Names(1, 3),
       "t1"},
      {"honest: a token said again on a chunk, then a break inside the value",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Chunk("ab", true, "t1"))})},
        {"t1", whole({Sent(Chunk("ab", true)), Sent(Chunk("cdef", false, "t2"))})}},
       StatusCode::kOk,
       {"r1", "abcdef"},
       "t1"},
      // A stream sent again, once it has brought a new token.
      {"honest: resumed, its new token again on the next row",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, "t2"))})},
        {"t2", whole({Sent(Rows(3, 3, "t3")), Sent(Rows(4, 4, "t3")), Sent(Rows(5, 5))})}},
       StatusCode::kOk,
       Names(1, 5),
       "t2"},
      {"honest: resumed, its new token again on the chunks of a value",
       {{"", cut({Sent(Rows(1, 2, "t2", true))})},
        {"t2", whole({Sent(Rows(3, 3, "t3")), Sent(Chunk("ab", true, "t3")),
                      Sent(Chunk("cd", true, "t3")), Sent(Chunk("ef", false))})}},
       StatusCode::kOk,
       Names(1, 3) + std::vector<std::string>{"abcdef"},
       "t2"},
      {"honest: resumed, a new token, then an older one again",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, "t2"))})},
        {"t2", whole({Sent(Rows(3, 3, "t3")), Sent(Rows(4, 4, "t1")), Sent(Rows(5, 5))})}},
       StatusCode::kOk,
       Names(1, 5),
       "t2"},
      // A stream sent again from a token goes on after the part that first
      // carried it: the token said again there, on rows or on the chunks of
      // a value, replays nothing.
      {"honest: resumed, its resume token again on the next row",
       {{"", cut({Sent(Rows(1, 1, "t1", true))})},
        {"t1", whole({Sent(Rows(2, 2, "t1")), Sent(Rows(3, 3, "t3")), Sent(Rows(4, 4))})}},
       StatusCode::kOk,
       Names(1, 4),
       "t1"},
      {"honest: the token said again, a break, and resumed with that row again",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, "t1"))})},
        {"t1", whole({Sent(Rows(2, 2, "t1")), Sent(Rows(3, 3, "t3")), Sent(Rows(4, 4))})}},
       StatusCode::kOk,
       Names(1, 4),
       "t1"},
      {"honest: a value whose chunks say a token again, cut and resumed inside it",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Chunk("ab", true, "t2")),
                  Sent(Chunk("cd", true, "t2"))})},
        {"t2",
         whole({Sent(Chunk("cd", true, "t2")), Sent(Chunk("ef", false, "t3")), Sent(Rows(3, 3))})}},
       StatusCode::kOk,
       {"r1", "abcdef", "r3"},
       "t2"},
      {"honest: a value begun after the token, resumed with its first chunk again",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Chunk("ab", true, "t1"))})},
        {"t1", whole({Sent(Chunk("ab", true, "t1")), Sent(Chunk("cd", true)),
                      Sent(Chunk("ef", false, "t2"))})}},
       StatusCode::kOk,
       {"r1", "abcdef"},
       "t1"},
      {"honest: resumed, every part with its resume token, to the end",
       {{"", cut({Sent(Rows(1, 1, "t1", true))})},
        {"t1", whole({Sent(Rows(2, 2, "t1")), Sent(Rows(3, 3, "t1"))})}},
       StatusCode::kOk,
       Names(1, 3),
       "t1"},
      {"honest: resumed twice, each stream saying its resume token again",
       {{"", cut({Sent(Rows(1, 1, "t1", true))})},
        {"t1", cut({Sent(Rows(2, 2, "t1")), Sent(Rows(3, 3, "t3")), Sent(Rows(4, 4, "t3"))})},
        {"t3", whole({Sent(Rows(4, 4, "t3")), Sent(Rows(5, 5))})}},
       StatusCode::kOk,
       Names(1, 5),
       "t3"},
      {"honest: resumed, a value in chunks all with its resume token, cut, resumed again",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Chunk("ab", true, "t2"))})},
        {"t2", cut({Sent(Chunk("cd", true, "t2")), Sent(Chunk("ef", true, "t3")),
                    Sent(Chunk("gh", true, "t3"))})},
        {"t3", whole({Sent(Chunk("gh", true, "t3")), Sent(Chunk("ij", false, "t4"))})}},
       StatusCode::kOk,
       {"r1", "abcdefghij"},
       "t3"},
      // Equal rows are not a replay: only the tokens tell one.
      {"honest: resumed, rows of equal values with the resume token again",
       {{"", cut({Sent(Rows(1, 1, "t1", true))})},
        {"t1", whole({Sent(Rows(1, 1, "t1")), Sent(Rows(1, 1, "t2")), Sent(Rows(1, 1))})}},
       StatusCode::kOk,
       {"r1", "r1", "r1", "r1"},
       "t1",
       true},
      // Back past an older token, a stream goes over old ground up to the
      // part that first carried its resume token; after it, that token said
      // again replays nothing.
      {"a restart from the beginning that says the resume token again after it",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, "t2")), Sent(Rows(3, 3, "t2"))})},
        {"t2", whole({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, "t2")), Sent(Rows(3, 3, "t2")),
                      Sent(Rows(4, 4, "t4"))})}},
       StatusCode::kOk,
       Names(1, 4),
       "t2"},
      {"a restart from the beginning inside a value whose chunks say the token again",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Chunk("ab", true, "t2")),
                  Sent(Chunk("cd", true, "t2"))})},
        {"t2", whole({Sent(Rows(1, 1, "t1", true)), Sent(Chunk("ab", true, "t2")),
                      Sent(Chunk("cd", true, "t2")), Sent(Chunk("ef", false, "t3"))})}},
       StatusCode::kOk,
       {"r1", "abcdef"},
       "t2"},
      // What tokens cannot show. Sent again from t1, a service that starts
      // from the beginning, t1 being the read's first token, sends again the
      // part that first carried it: its row comes twice.
      {"not told: a restart from the beginning when the resume token was the first",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2))})},
        {"t1", whole({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 3))})}},
       StatusCode::kOk,
       {"r1", "r1", "r2", "r3"},
       "t1",
       true},
      // When that part ends inside a value, the first value sent again is
      // joined to the value in progress: a value never sent.
      {"not told: a restart from the beginning when the resume token was the first, inside a value",
       {{"", cut({Sent({{"metadata", Rows(1, 1, "", true)["metadata"]},
                        {"values", {"r1", "ab"}},
                        {"chunkedValue", true},
                        {"resumeToken", "t1"}}),
                  Sent(Chunk("cd", false))})},
        {"t1", whole({Sent({{"metadata", Rows(1, 1, "", true)["metadata"]},
                            {"values", {"r1", "ab"}},
                            {"chunkedValue", true},
                            {"resumeToken", "t1"}}),
                      Sent(Chunk("cd", false))})}},
       StatusCode::kOk,
       {"r1", "abr1", "abcd"},
       "t1"},
      // A restart from the beginning whose first token is new reads as a
      // stream that goes on.
      {"not told: a restart from the beginning with a new first token",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, "t2")), Sent(Rows(3, 3))})},
        {"t2",
         whole({Sent(Rows(1, 1, "tA", true)), Sent(Rows(2, 2, "tB")), Sent(Rows(3, 3, "t3"))})}},
       StatusCode::kOk,
       Names(1, 2) + Names(1, 3),
       "t2",
       true},
      // One that goes on after the last part that said the token, not the
      // first, leaves out what lay between.
      {"not told: the same token on every part, resumed after the last of them",
       {{"", cut([] {
           std::vector<ScriptedService::Piece> out;
           for (int i = 1; i <= 30; ++i) out.push_back(Sent(Rows(i, i, "t", i == 1)));
           return out;
         }())},
        {"t", whole([] {
           std::vector<ScriptedService::Piece> out;
           for (int i = 31; i <= 60; ++i) out.push_back(Sent(Rows(i, i, "t")));
           return out;
         }())}},
       StatusCode::kOk,
       Names(1, 1) + Names(31, 60),
       "t"},
      // Tokens never seen on what it drops do not end its way back: the
      // resume token's part does, and the read goes on from there.
      {"a restart from the beginning with tokens never seen before the resume token",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, "t2")), Sent(Rows(3, 3))})},
        {"t2", whole({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, Unseen(1))),
                      Sent(Rows(2, 2, Unseen(2))), Sent(Rows(2, 2, "t2")), Sent(Rows(3, 3)),
                      Sent(Rows(4, 4, "t4"))})}},
       StatusCode::kOk,
       Names(1, 4),
       "t2"},
      // Gone back, it ended short of where the read stood: the result it
      // sent is not the one the read had.
      {"a restart from the beginning that ends before the resume token",
       {{"", cut({Sent(Rows(1, 1, "t1", true)), Sent(Rows(2, 2, "t2")), Sent(Rows(3, 3))})},
        {"t2", whole({Sent(Rows(1, 1, "t1", true))})}},
       StatusCode::kInternal,
       Names(1, 2),
       "t2"},
  };
  const std::string path = std::string("/v1/") + kSession + ":executeStreamingSql";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const size_t before = service_.Count(":executeStreamingSql");
    service_.SetReplier(path, [&c](const ScriptedService::Request& request) {
      const Json body = Json::parse(request.body);
      auto reply = c.replies.find(body.value("resumeToken", ""));
      if (reply == c.replies.end()) return Reply{400, {{"unexpected token", nullptr}}, false};
      return reply->second;
    });
    std::chrono::steady_clock::duration took;
    QueryResult read = ReadAll(&took);
    if (c.code == StatusCode::kOk) {
      EXPECT_THAT(read, IsOk());
      EXPECT_LT(took, std::chrono::seconds(10));
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().code(), c.code) << read.error().message();
    }
    if (c.code == StatusCode::kDeadlineExceeded) {
      EXPECT_GE(took, kLimit);
      EXPECT_LT(took, kLimit + std::chrono::seconds(1));
    }
    if (c.code == StatusCode::kUnavailable) {
      EXPECT_THAT(read.error().message(),
                  ::testing::StartsWith("The streamed result broke and was sent again for 1000 "
                                        "ms without getting further; gave up."));
      EXPECT_LT(took, kWait + std::chrono::seconds(1));
    }
    EXPECT_EQ(Strings(read), c.rows);
    if (!c.repeats) {
      std::vector<std::string> sorted = Strings(read);
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
          << "a row came twice";
    }
    ASSERT_GT(service_.Count(":executeStreamingSql"), before);
    const auto requests = service_.requests();
    const auto last = std::find_if(requests.rbegin(), requests.rend(),
                                   [&](const auto& r) { return r.path == path; });
    EXPECT_EQ(Json::parse(last->body).value("resumeToken", ""), c.last_resumed_from);
  }
}

}  // namespace
}  // namespace halvane::spanner
