// Resumed streams against services made at random from fixed seeds, of the
// kind the platform is: a result cut into parts, values chunked over several
// parts, a new resume token on some parts and the last one said again on
// some of the parts after it; the stream is cut 0-3 times at random byte
// offsets, and each stream sent again from a token goes on after the first
// part that carried that token, or goes back to the beginning and over what
// the read had to that part. Every read must hand out exactly the result,
// whatever the cuts, and end OK.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "spanner/resumable_read.h"

namespace halvane::spanner {
namespace {

using ::halvane::testing::ScriptedService;
using Json = nlohmann::json;

// How the service sends a stream again from a token X.
enum class Replay {
  // What follows the first part that carried X, as it sent it the first time
  // (X said again on some of it).
  kAfterTheFirstCarrier,
  // The same, without X on the parts that said it again.
  kTokenLeftOut,
  // From the beginning of the result, unless X is its first token: a stream
  // that goes back, past older tokens, to the part that first carried X.
  kFromTheBeginning,
  // The same, each time with new tokens on some parts that had none, kept
  // on them from then on; none before the part that first carried the
  // read's first token (a restart whose first token is new cannot be told
  // from a stream that goes on), and none where a later part says the
  // token before it again (an older token after a newer one cannot be told
  // from a stream that went back).
  kFromTheBeginningWithNewTokens,
};

const char* Name(Replay replay) {
  switch (replay) {
    case Replay::kAfterTheFirstCarrier:
      return "after the first part that carried the token";
    case Replay::kTokenLeftOut:
      return "the token left out of the parts that say it again";
    case Replay::kFromTheBeginning:
      return "from the beginning";
    case Replay::kFromTheBeginningWithNewTokens:
      return "from the beginning with new tokens";
  }
  return "";
}

struct Expected {
  std::string s;
  int64_t n;
  bool operator==(const Expected&) const = default;
};

void PrintTo(const Expected& row, std::ostream* os) {
  *os << "(" << Json(row.s) << ", " << row.n << ")";
}

// One result of two columns (STRING s, INT64 n), its parts and the cuts of
// the streams that send it.
class RandomService {
 public:
  RandomService(uint32_t seed, Replay replay) : rng_(seed), replay_(replay) {
    // 1 to 5,000 rows, most reads short.
    const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
    const int rows = static_cast<int>(std::exp(u * u * std::log(5000.0)));
    for (int i = 0; i < rows; ++i) rows_.push_back(MakeRow());
    MakeParts();
    for (int cuts = Uniform(0, 3); cuts > 0; --cuts) {
      cut_at_.push_back(std::uniform_real_distribution<double>(0, 1)(rng_));
    }
    // A record of a few tokens a generation, in about a third of the reads,
    // lets tokens go in most of those.
    token_generation_ = Uniform(0, 2) == 0 ? 4 : SeenTokens::kGeneration;
  }

  const std::vector<Expected>& rows() const { return rows_; }
  size_t parts() const { return parts_.size(); }
  size_t cuts() const { return cut_at_.size(); }
  size_t token_generation() const { return token_generation_; }

  ScriptedService::Reply Reply(const std::string& token) {
    std::lock_guard<std::mutex> lock(mu_);
    size_t from = 0;
    if (!token.empty()) {
      const auto first = std::find_if(parts_.begin(), parts_.end(),
                                      [&](const Part& p) { return p.token == token; });
      if (first == parts_.end()) return {400, {{"unknown token", nullptr}}, false};
      const bool first_token = token == first_token_;
      const bool from_the_beginning =
          replay_ == Replay::kFromTheBeginning || replay_ == Replay::kFromTheBeginningWithNewTokens;
      from = from_the_beginning && !first_token ? 0 : first - parts_.begin() + 1;
      if (replay_ == Replay::kFromTheBeginningWithNewTokens) AddTokens();
    }
    std::string body;
    for (size_t i = from; i < parts_.size(); ++i) {
      const Part& part = parts_[i];
      const bool left_out =
          replay_ == Replay::kTokenLeftOut && !token.empty() && part.token == token;
      if (i == from) {
        Json first = part.json;
        first["metadata"] = Metadata();
        if (!part.token.empty() && !left_out) first["resumeToken"] = part.token;
        body += Json{{"result", std::move(first)}}.dump() + "\n";
      } else {
        body += left_out ? part.untokened : part.text;
      }
    }
    if (attempts_ < cut_at_.size()) {
      const auto at = static_cast<size_t>(cut_at_[attempts_++] * static_cast<double>(body.size()));
      // An empty piece would end the chunked reply properly.
      if (at == 0) return {200, {}, true};
      return {200, {{body.substr(0, at), nullptr}}, true};
    }
    ++attempts_;
    return {200, {{std::move(body), nullptr}}, false};
  }

 private:
  struct Part {
    Json json;          // values and chunkedValue
    std::string token;  // empty: none
    // As sent, with its token and without it.
    std::string text;
    std::string untokened;
  };

  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  // Sets the token a part carries, and its text.
  static void SetToken(Part& part, std::string token) {
    part.token = std::move(token);
    Json tokened = part.json;
    if (!part.token.empty()) tokened["resumeToken"] = part.token;
    part.text = Json{{"result", std::move(tokened)}}.dump() + "\n";
  }

  // A new token on about one in five of the parts without one after the
  // read's first token, where the next part with a token is the first to
  // carry it (or none follows).
  void AddTokens() {
    std::vector<bool> first_carrier(parts_.size());
    std::set<std::string> carried;
    for (size_t i = 0; i < parts_.size(); ++i) {
      first_carrier[i] = !parts_[i].token.empty() && carried.insert(parts_[i].token).second;
    }
    bool next_is_first = true;
    for (size_t i = parts_.size(); i-- > 0 && parts_[i].token != first_token_;) {
      if (!parts_[i].token.empty()) {
        next_is_first = first_carrier[i];
      } else if (next_is_first && Uniform(0, 4) == 0) {
        SetToken(parts_[i], "N" + std::to_string(i));
      }
    }
  }

  static Json Metadata() {
    return {{"rowType",
             {{"fields",
               {{{"name", "s"}, {"type", {{"code", "STRING"}}}},
                {{"name", "n"}, {"type", {{"code", "INT64"}}}}}}}}};
  }

  // Rows of equal values are common: the reader must tell a replay by its
  // tokens alone.
  Expected MakeRow() {
    static const char* const kCommon[] = {"", "x", "same", "a longer value of its own"};
    Expected row;
    if (Uniform(0, 1) == 0) {
      row.s = kCommon[Uniform(0, 3)];
    } else {
      static const char kChars[] = "abcdef \"\\/\n\t0123";
      for (int i = Uniform(0, 40); i > 0; --i)
        row.s += kChars[Uniform(0, static_cast<int>(sizeof kChars) - 2)];
    }
    row.n = Uniform(0, 3);
    return row;
  }

  // Values in parts of one to a few values, a STRING value now and then in
  // two to four chunks, each but the last ending its part.
  void MakeParts() {
    Json values = Json::array();
    auto close = [&](bool chunked) {
      Part part;
      part.json = {{"values", std::exchange(values, Json::array())}};
      if (chunked) part.json["chunkedValue"] = true;
      // A new token on some parts, the last one again on some of the next.
      const int dice = Uniform(0, 9);
      if (dice < 3) {
        last_token_ = "T" + std::to_string(parts_.size());
        if (first_token_.empty()) first_token_ = last_token_;
        part.token = last_token_;
      } else if (dice < 6) {
        part.token = last_token_;
      }
      part.untokened = Json{{"result", part.json}}.dump() + "\n";
      SetToken(part, part.token);
      parts_.push_back(std::move(part));
    };
    for (const Expected& row : rows_) {
      const std::string& s = row.s;
      if (s.size() >= 2 && Uniform(0, 3) == 0) {
        std::vector<size_t> at;
        for (int i = Uniform(1, 3); i > 0; --i)
          at.push_back(static_cast<size_t>(Uniform(1, static_cast<int>(s.size()) - 1)));
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end()), at.end());
        size_t begin = 0;
        for (size_t end : at) {
          values.push_back(s.substr(begin, end - begin));
          close(true);
          begin = end;
        }
        values.push_back(s.substr(begin));
      } else {
        values.push_back(s);
      }
      if (Uniform(0, 7) == 0) close(false);
      values.push_back(std::to_string(row.n));
      if (Uniform(0, 7) == 0) close(false);
    }
    if (!values.empty() || parts_.empty()) close(false);
  }

  std::mt19937 rng_;
  Replay replay_;
  std::vector<Expected> rows_;
  std::vector<Part> parts_;
  std::string last_token_;
  std::string first_token_;
  std::vector<double> cut_at_;  // where each of the first replies is cut
  size_t token_generation_ = SeenTokens::kGeneration;

  std::mutex mu_;
  size_t attempts_ = 0;  // guarded by mu_
};

// How a read came out against what the service holds: empty when exact.
std::string Wrong(const QueryResult& read, const std::vector<Expected>& want) {
  if (!read.ok()) return "it failed: " + read.error().message();
  std::vector<Expected> got;
  for (const Row& row : read->rows) got.push_back({row[0].string_value(), row[1].int64_value()});
  const size_t common = std::min(got.size(), want.size());
  const auto differ = std::mismatch(got.begin(), got.begin() + common, want.begin());
  const size_t at = differ.first - got.begin();
  if (at < common) {
    return std::to_string(got.size()) + " rows; row " + std::to_string(at) + " is " +
           ::testing::PrintToString(got[at]) + ", not " + ::testing::PrintToString(want[at]);
  }
  if (got.size() != want.size()) {
    return std::to_string(got.size()) + " rows, not " + std::to_string(want.size());
  }
  return "";
}

TEST(ResumedStreamRandomTest, EveryReadHandsOutExactlyItsResult) {
  constexpr uint32_t kSeeds = 70;
  int reads = 0;
  std::vector<std::string> wrong;
  for (Replay replay : {Replay::kAfterTheFirstCarrier, Replay::kTokenLeftOut,
                        Replay::kFromTheBeginning, Replay::kFromTheBeginningWithNewTokens}) {
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
      RandomService service(seed, replay);
      auto got = ::halvane::testing::ReadResumable(
          [&](const std::string& token) { return service.Reply(token); },
          service.token_generation(), std::chrono::seconds(20));
      ++reads;
      const std::string how = Wrong(got.read, service.rows());
      if (how.empty()) continue;
      wrong.push_back(::testing::PrintToString(
          ::testing::Message() << "seed " << seed << ", sent again " << Name(replay) << ", "
                               << service.rows().size() << " rows in " << service.parts()
                               << " parts, " << service.cuts() << " cuts, "
                               << service.token_generation() << " tokens a generation: " << how));
    }
  }
  std::string first;
  for (size_t i = 0; i < wrong.size() && i < 5; ++i) first += "\n" + wrong[i];
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << reads
                             << " reads wrong, the first:" << first;
}

}  // namespace
}  // namespace halvane::spanner
