/*
 * Tests the checks on project, instance and database ids, the check that a resource name lies
 * under an expected parent, and the plain path formatters. Each row of the id table gives the
 * verdict of all three id checks at once, so a change to one check's rule shows up as a mismatch
 * on the ids it touches.
 */
#include "spanner/ids.h"

#include <gtest/gtest.h>

#include "common/matchers.h"

namespace halvane::spanner {
namespace {

using ::halvane::testing::IsOk;

// The table shows where the rules part: only the project check takes a domain-scoped id, only the
// database check takes an underscore, two characters pass instance and database but not project,
// and 31 characters pass the instance check alone.
TEST(CheckIds, OnlyIdsThatCannotLeaveTheirPathSegment) {
  struct Case {
    const char* id;
    bool project, instance, database;
  };
  // clang-format off
  const Case cases[] = {
      {"my-project",        true,  true,  true},
      {"example.com:proj-1", true, false, false},
      {"my-db",             false, true,  true},
      {"my_db",             false, false, true},
      {"ab",                false, true,  true},
      {"a",                 false, false, false},
      {"a-",                false, false, false},
      {"1abc-def",          false, false, false},
      {"My-db",             false, false, false},
      {"a/b",               false, false, false},
      {"db?x=1",            false, false, false},
      {"db#x",              false, false, false},
      {"..",                false, false, false},
      {"a..b",              false, false, false},
      {"a%2Fb",             false, false, false},
      {"",                  false, false, false},
      {"abcdefghijabcdefghijabcdefghij", true, true, true},
      {"abcdefghijabcdefghijabcdefghijk", false, true, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The trace names the id, so a failing row can be found among the three checks.
    SCOPED_TRACE(c.id);
    EXPECT_EQ(CheckProjectId(c.id).ok(), c.project);
    EXPECT_EQ(CheckInstanceId(c.id).ok(), c.instance);
    EXPECT_EQ(CheckDatabaseId(c.id).ok(), c.database);
  }
  // The instance check goes on past the 30 characters of the table: 64 pass and 65 fail.
  EXPECT_EQ(CheckInstanceId(std::string(64, 'a')).ok(), true);
  EXPECT_EQ(CheckInstanceId(std::string(65, 'a')).ok(), false);
  // A refused id's message quotes the id and states the database rule in full.
  auto refused = CheckDatabaseId("a/b");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "Invalid database id \"a/b\": use 2 to 30 lower-case letters, digits, underscores "
            "and hyphens, starting with a letter.");
}

TEST(CheckResourceName, NamesFromTheServiceStayUnderTheirParent) {
  const std::string db = "projects/p/instances/i/databases/d";
  // A session's last segment may hold letters of either case, digits and the characters _ - . ~.
  EXPECT_THAT(CheckResourceName(db + "/sessions/AbC_-.~1", db + "/sessions"), IsOk());
  // A parent is a prefix of whole segments, so a name several levels below it passes.
  EXPECT_THAT(CheckResourceName("projects/p/instances/i/operations/_auto0", "projects/p"), IsOk());
  // These are refused: dot segments, a query or fragment, an empty last segment, the parent alone,
  // a segment that only starts like the parent's, another project, and a percent escape.
  for (std::string bad :
       {db + "/sessions/../../x", db + "/sessions/a?b", db + "/sessions/a#b", db + "/sessions/",
        db + "/sessions", db + "/sessionsx/1",
        std::string("projects/q/instances/i/databases/d/sessions/1"), db + "/sessions/a%2F"}) {
    SCOPED_TRACE(bad);
    auto refused = CheckResourceName(bad, db + "/sessions");
    ASSERT_FALSE(refused.ok());
    // The name came from the service, so a bad one is reported as INTERNAL and not as the caller's
    // mistake.
    EXPECT_EQ(refused.error().code(), common::StatusCode::kInternal);
  }
}

TEST(FormatPaths, PlainSubstitution) {
  EXPECT_EQ(FormatProjectPath("p"), "projects/p");
  EXPECT_EQ(FormatInstancePath("p", "i"), "projects/p/instances/i");
  EXPECT_EQ(FormatDatabasePath("p", "i", "d"), "projects/p/instances/i/databases/d");
  EXPECT_EQ(FormatConfigPath("p", "c"), "projects/p/instanceConfigs/c");
  EXPECT_EQ(LastSegment("projects/p/instances/i"), "i");
}

}  // namespace
}  // namespace halvane::spanner
