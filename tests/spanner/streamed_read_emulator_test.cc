// Results larger than one reply, and every column type, read from the real
// emulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "common/matchers.h"
#include "spanner/emulator_fixture.h"
#include "spanner/large_rows.h"
#include "spanner/spanner_client.h"

namespace halvane::spanner {
namespace {

using common::ExecutionContext;
using ::halvane::testing::EmulatorTest;
using ::halvane::testing::IsOk;

// The emulator refuses a whole reply past 4 MiB; streamed, 12 MiB come back
// in order, each row as written, whether collected or read row by row.
TEST_F(EmulatorTest, TwelveMebibytesComeBackWhole) {
  CreateDatabase({::halvane::testing::kLargeTable});
  ASSERT_THAT(::halvane::testing::WriteLargeRows(client_, 12), IsOk());

  auto all = client_.UnparsedQuery(::halvane::testing::kLargeQuery);
  ASSERT_THAT(all, IsOk());
  ASSERT_EQ(all->rows.size(), 12u);
  for (int64_t id = 0; id < 12; ++id) {
    EXPECT_TRUE(::halvane::testing::IsLargeRow(all->rows[static_cast<size_t>(id)], id)) << id;
  }

  auto reader = client_.ReadRows(::halvane::testing::kLargeQuery, {}, "", ExecutionContext());
  ASSERT_THAT(reader, IsOk());
  int64_t id = 0;
  while (true) {
    auto row = (*reader)->Next();
    ASSERT_THAT(row, IsOk());
    if (!row->has_value()) break;
    EXPECT_TRUE(::halvane::testing::IsLargeRow(**row, id)) << id;
    ++id;
  }
  EXPECT_EQ(id, 12);
}

TEST_F(EmulatorTest, EveryColumnTypeDecodes) {
  CreateDatabase(
      {"CREATE TABLE typed (id INT64 NOT NULL, n NUMERIC, j JSON, f FLOAT32, "
       "na ARRAY<NUMERIC>) PRIMARY KEY (id)"});
  // Mutations carry NUMERIC and JSON as text, which the dialect cannot
  // write.
  auto text = [](const char* s) { return Value::String(s); };
  ASSERT_THAT(
      client_.InsertAll(
          "typed", {"id", "n", "j", "f", "na"},
          {{Value::Int64(1), text("-12.500000001"), text(R"({"b": [1, 2]})"), Value::Float64(0.1),
            Value::Array(common::NewDataType(common::DataTypeString), {text("1"), text("2.5")})}},
          ExecutionContext()),
      IsOk());

  auto read = client_.UnparsedQuery("SELECT n, j, f, na, 7 FROM typed");
  ASSERT_THAT(read, IsOk());
  ASSERT_EQ(read->rows.size(), 1u);
  const Row& row = read->rows[0];
  EXPECT_EQ(row[0].string_value(), "-12.500000001");
  EXPECT_EQ(row[1].string_value(), R"({"b":[1,2]})");
  EXPECT_EQ(row[2].float64_value(), static_cast<float>(0.1));
  ASSERT_EQ(row[3].elements().size(), 2u);
  EXPECT_EQ(row[3].elements()[1].string_value(), "2.5");
  EXPECT_EQ(row[4].int64_value(), 7);
  // The columns of types outside the schema model hold the records of those
  // types, which every decoder shares.
  auto record = [](const char* code) {
    return ColumnDecoder::FromWire(nlohmann::json{{"code", code}})->type();
  };
  EXPECT_EQ(read->fields[0].type, record("NUMERIC"));
  EXPECT_EQ(read->fields[1].type, record("JSON"));
  EXPECT_EQ(read->fields[2].type, record("FLOAT32"));
  EXPECT_NE(read->fields[0].type, record("STRING"));
  EXPECT_EQ(read->fields[4].name, "");

  // A negative zero keeps its sign, also in a FLOAT32 array.
  auto zeros = client_.UnparsedQuery(
      "SELECT -0.0, 0.0, [CAST(-0.0 AS FLOAT32), CAST(0.0 AS FLOAT32)], CAST(-0.0 AS FLOAT32)");
  ASSERT_THAT(zeros, IsOk());
  ASSERT_EQ(zeros->rows.size(), 1u);
  const Row& z = zeros->rows[0];
  EXPECT_TRUE(std::signbit(z[0].float64_value()));
  EXPECT_FALSE(std::signbit(z[1].float64_value()));
  ASSERT_EQ(z[2].elements().size(), 2u);
  EXPECT_TRUE(std::signbit(z[2].elements()[0].float64_value()));
  EXPECT_FALSE(std::signbit(z[2].elements()[1].float64_value()));
  EXPECT_TRUE(std::signbit(z[3].float64_value()));
}

}  // namespace
}  // namespace halvane::spanner
