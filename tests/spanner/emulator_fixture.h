// The Cloud Spanner emulator for one test program (an EmulatorProcess):
// started once before the first test and killed at the end.
// SPANNER_EMULATOR_REST_HOST points at it, so clients made without an
// endpoint use it. A missing emulator binary fails every test with a
// message naming it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spanner/emulator_process.h"
#include "spanner/spanner_client.h"

namespace halvane::testing {

// "127.0.0.1:PORT" of the running emulator's REST port.
const std::string& EmulatorRestHost();

// A name no other test of this program uses: prefix, "-" and a counter.
std::string UniqueId(const std::string& prefix);

inline constexpr char kEmulatorProject[] = "test-project";
inline constexpr char kEmulatorConfig[] = "emulator-config";

// A test with a client on an instance and database names of its own, short
// waits and its log lines kept; the instance is deleted at the end.
class EmulatorTest : public ::testing::Test {
 protected:
  EmulatorTest();
  ~EmulatorTest() override;

  // Creates the instance and the database with `ddl`, and waits until the
  // database is ready.
  void CreateDatabase(const std::vector<std::string>& ddl = {});

  std::string instance_;
  std::string database_;
  spanner::SpannerClient client_;
  std::vector<std::string> log_;
};

}  // namespace halvane::testing
