#include "common/result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/matchers.h"

namespace halvane::common {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;
using ::halvane::testing::ReturnableFromEmptyBraces;

Result<int> Half(int x) {
  if (x % 2 != 0) return Error::InvalidArgument("odd");
  return x / 2;
}

Status Quarter(int x, int* out) {
  auto half = Half(x);
  HV_RETURN_IF_ERROR(half);
  auto quarter = Half(*half);
  HV_RETURN_IF_ERROR(quarter);
  *out = *quarter;
  return OkStatus();
}

TEST(Result, CarriesValueOrError) {
  EXPECT_THAT(Half(4), IsOk());
  EXPECT_EQ(*Half(4), 2);
  EXPECT_THAT(Half(3), IsErrorWith(ErrorKind::kInvalidArgument, "odd"));
  int out = 0;
  EXPECT_THAT(Quarter(8, &out), IsOk());
  EXPECT_EQ(out, 2);
  EXPECT_THAT(Quarter(6, &out), IsErrorWith(ErrorKind::kInvalidArgument, "odd"));
}

TEST(Result, ParseErrorsAreToldApart) {
  Result<int> r = Error::Parse(NewSqlParseError("ab\ncd", 4, 0, "bad {}", 1));
  EXPECT_THAT(r, IsParseErrorAt(1, 1, "bad 1"));
  EXPECT_EQ(r.error().ToString(), "bad 1 : character 4\nab\ncd\n____^\n");
  EXPECT_FALSE(Error::Network("down").IsParseError());
}

TEST(Result, NeverSuccessByDefault) {
  static_assert(!ReturnableFromEmptyBraces<Result<int>>);
  static_assert(!ReturnableFromEmptyBraces<Result<std::string>>);
  static_assert(!ReturnableFromEmptyBraces<Result<std::vector<int>>>);
  static_assert(!ReturnableFromEmptyBraces<Status>);
  // A control: a plain value type takes empty braces.
  static_assert(ReturnableFromEmptyBraces<std::string>);

  Result<std::string> made;
  EXPECT_THAT(made, IsErrorWith(ErrorKind::kInternal, "result holds no value"));
}

}  // namespace
}  // namespace halvane::common
