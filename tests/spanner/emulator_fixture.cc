/*
 * Starts one emulator for the whole test program through a gtest global environment, and publishes
 * its REST host both to EmulatorRestHost and to the environment variable. Each EmulatorTest
 * fixture gets fresh instance and database names, a client bound to them, and deletion of the
 * instance when it ends.
 */
#include "spanner/emulator_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <memory>

#include "common/matchers.h"

namespace halvane::testing {
namespace {

std::string g_rest_host;

class EmulatorEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    emulator_ = std::make_unique<EmulatorProcess>();
    ASSERT_TRUE(emulator_->Start());
    g_rest_host = emulator_->rest_host();
    setenv("SPANNER_EMULATOR_REST_HOST", g_rest_host.c_str(), 1);
  }

  void TearDown() override { emulator_.reset(); }

 private:
  std::unique_ptr<EmulatorProcess> emulator_;
};

// Registered before main runs; gtest sets it up only when tests run (not
// while listing them).
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new EmulatorEnvironment());

}  // namespace

const std::string& EmulatorRestHost() { return g_rest_host; }

std::string UniqueId(const std::string& prefix) {
  // One counter serves every prefix, so a first fixture gets "inst-1" and "db-2".
  static std::atomic<int> counter{0};
  return prefix + "-" + std::to_string(++counter);
}

EmulatorTest::EmulatorTest()
    : instance_(UniqueId("inst")),
      database_(UniqueId("db")),
      client_(kEmulatorProject, instance_, database_, kEmulatorConfig) {
  // Each client log line is appended to log_ for the test to check.
  client_.SetLogger([this](const std::string& line) { log_.push_back(line); });
  client_.SetWaitOptions({std::chrono::milliseconds(10), std::chrono::seconds(30)});
}

// The result is discarded, since a destructor cannot fail the test.
EmulatorTest::~EmulatorTest() {
  (void)client_.SetInstanceExists(false, common::ExecutionContext());
}

void EmulatorTest::CreateDatabase(const std::vector<std::string>& ddl) {
  // The instance must exist before the database is created, and the database must be ready before
  // the test uses it.
  ASSERT_THAT(client_.SetInstanceExists(true, common::ExecutionContext()), IsOk());
  ASSERT_THAT(client_.CreateDatabaseForTesting(ddl, common::ExecutionContext()), IsOk());
  ASSERT_THAT(client_.WaitForDatabaseReady(), IsOk());
}

}  // namespace halvane::testing
