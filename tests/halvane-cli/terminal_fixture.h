// The fixture of the terminal tests: halvane-cli in a tmux session (80x24)
// against an in-process fake service, with the schema replies it needs.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/fake_service.h"
#include "tmux_session.h"

namespace halvane::testing {

using namespace std::chrono_literals;

inline constexpr char kCli[] = HALVANE_CLI_PATH;
inline constexpr char kDriver[] = HALVANE_CONSOLE_DRIVER_PATH;
inline constexpr char kToken[] = "token_0123456789abcdefghijkl";

// A schema reply with the tables given, each with its string columns.
inline std::string SchemaWithTables(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& tables) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [name, columns] : tables) {
    nlohmann::json cols = nlohmann::json::array();
    for (const std::string& c : columns) {
      cols.push_back({{"name", c}, {"data_type", {{"base_type", 5}}}, {"not_null", true}});
    }
    list.push_back(
        {{"name", name}, {"columns", cols}, {"primary_key", {{{"column_name", columns.front()}}}}});
  }
  // Completion reads a schema that has both lists, as the service sends it.
  return nlohmann::json{{"success", true},
                        {"schema",
                         {{"name", "db"},
                          {"default_schemata", {{"tables", list}}},
                          {"information_schemata", {{"tables", nlohmann::json::array()}}}}}}
      .dump();
}

inline std::string SchemaWithTable(const std::string& name) {
  return SchemaWithTables({{name, {"id"}}});
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmux_.dir().empty());
    service_.SetReply("GET", "/verify_token",
                      {200, R"({"success":true,"user_id":"user_7","username":"ada"})", {}, 0});
    service_.SetReply("GET", "/schema/user/user_7", {200, SchemaWithTable("t"), {}, 0});
    service_.SetReply("POST", "/sql",
                      {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["r1"]])"), {}, 0});
  }

  std::string ConfigPath() const { return tmux_.dir() + "/config.json"; }

  // The program with the token in the environment (none when empty), waiting
  // for its prompt.
  void StartCli(const std::string& token = kToken, const std::string& prompt = "ada>") {
    std::vector<std::string> env;
    if (!token.empty()) env.push_back(std::string("HALVANE_TOKEN=") + token);
    ASSERT_TRUE(tmux_.Start({kCli, "--http", "-D", service_.host(), "--port",
                             std::to_string(service_.port()), "-c", ConfigPath()},
                            env));
    if (!prompt.empty()) {
      ASSERT_TRUE(tmux_.WaitForScreen(prompt)) << tmux_.Screen();
    }
  }

  // Ends with the expected status and a terminal back in its usual mode.
  // Two Control-C presses within half a second end the console. Separate
  // tmux calls may land further apart on a loaded machine: the pair is
  // pressed again until the console ends.
  void PressControlCTwice() {
    for (int i = 0; i < 5; ++i) {
      tmux_.Press("C-c");
      std::this_thread::sleep_for(80ms);
      tmux_.Press("C-c");
      if (tmux_.WaitForExit(2s).has_value()) return;
    }
  }

  void ExpectExit(int status, std::chrono::milliseconds limit = 5s) {
    std::optional<int> got = tmux_.WaitForExit(limit);
    ASSERT_TRUE(got.has_value()) << tmux_.Screen();
    EXPECT_EQ(*got, status);
    EXPECT_TRUE(CanonicalWithEcho(tmux_.SttyAfterExit())) << tmux_.SttyAfterExit();
  }

  // SHOW TABLES lists nothing until the schema that the start fetches is in,
  // which a loaded machine may hold up: it is asked again each time it has
  // listed nothing, until it lists `listing` (names, one a line).
  ::testing::AssertionResult ShowTablesOnceTheSchemaIsIn(const std::string& listing) {
    const std::string asked = "ada> show tables;\n";
    // Each time two rows: a few fit on the screen with the start's lines.
    for (size_t attempt = 0; attempt < 6; ++attempt) {
      tmux_.Type("show tables;");
      tmux_.Press("Enter");
      bool listed = false;
      const bool answered = WaitUntil([&] {
        const std::string screen = tmux_.Screen();
        listed = screen.find(asked + listing + "\n") != std::string::npos;
        size_t nothing = 0;
        for (size_t at = screen.find(asked + "ada>"); at != std::string::npos;
             at = screen.find(asked + "ada>", at + 1)) {
          ++nothing;
        }
        return listed || nothing > attempt;
      });
      if (listed) return ::testing::AssertionSuccess();
      if (!answered) break;
    }
    return ::testing::AssertionFailure() << "SHOW TABLES did not list " << listing << ":\n"
                                         << tmux_.Screen();
  }

  size_t SchemaFetches() {
    size_t n = 0;
    for (auto& r : service_.requests()) n += r.path == "/schema/user/user_7";
    return n;
  }

  std::vector<RecordedRequest> SqlRequests() {
    std::vector<RecordedRequest> out;
    for (auto& r : service_.requests()) {
      if (r.path == "/sql") out.push_back(r);
    }
    return out;
  }

  FakeService service_;
  TmuxSession tmux_;
};

}  // namespace halvane::testing
