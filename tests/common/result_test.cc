/*
 * Exercises the Result and Status types from common/result.h. Half and Quarter feed the
 * HV_RETURN_IF_ERROR and HV_ASSIGN_OR_RETURN macros with steps that pass and steps that fail, and
 * the tests check that the first error reaches the caller unchanged. Further tests check how parse
 * errors are told apart from other kinds, and that neither type can be built as success from empty
 * braces. They also check that a default Result holds an internal error, the status code each
 * Error factory carries, and the mapping between status codes, their numbers and their names.
 */
#include "common/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/matchers.h"

namespace halvane::common {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;
using ::halvane::testing::ReturnableFromEmptyBraces;

// Any odd input fails, negatives included since -3 % 2 is -1; Half(4) gives 2.
Result<int> Half(int x) {
  if (x % 2 != 0) return Error::InvalidArgument("odd");
  return x / 2;
}

// Quarter(8) halves twice to 2. Quarter(6) gets 3 from the first step, then returns the second
// step's "odd" error and leaves *out as it was.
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

// Takes values out of two steps in a row, one move-only and one whose call
// holds a comma outside parentheses; the first failing step's error comes
// back unchanged.
Result<std::unique_ptr<int>> Boxed(int x) {
  if (x < 0) return Error::NotFound("negative");
  return std::make_unique<int>(x);
}

template <typename A, typename B>
Result<A> HalfOfFirst(std::pair<A, B> pair) {
  return Half(pair.first);
}

Result<int> HalfOfBoxed(int x) {
  // This compiles only if the macro moves the value out of the result, since a unique_ptr can't be
  // copied.
  HV_ASSIGN_OR_RETURN(std::unique_ptr<int> box, Boxed(x));
  HV_ASSIGN_OR_RETURN(const int half, HalfOfFirst<int, int>({*box, 0}));
  return half;
}

TEST(Result, AssignOrReturnTakesTheValueOrReturnsTheError) {
  EXPECT_EQ(*HalfOfBoxed(8), 4);
  EXPECT_THAT(HalfOfBoxed(-2), IsErrorWith(ErrorKind::kNotFound, "negative"));
  EXPECT_THAT(HalfOfBoxed(3), IsErrorWith(ErrorKind::kInvalidArgument, "odd"));
}

TEST(Result, ParseErrorsAreToldApart) {
  // Placement 4 in "ab\ncd" is the 'd', at row 1, col 1, which the matcher checks; ToString draws
  // four underscores before the caret.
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

  // Default construction compiles, but it yields an internal error rather than a value.
  Result<std::string> made;
  EXPECT_THAT(made, IsErrorWith(ErrorKind::kInternal, "result holds no value"));
}

TEST(Error, EveryFactoryCarriesACanonicalCode) {
  struct Case {
    Error error;
    ErrorKind kind;
    StatusCode code;
  };
  const Case cases[] = {
      {Error::InvalidArgument("m"), ErrorKind::kInvalidArgument, StatusCode::kInvalidArgument},
      {Error::NotFound("m"), ErrorKind::kNotFound, StatusCode::kNotFound},
      {Error::AlreadyExists("m"), ErrorKind::kAlreadyExists, StatusCode::kAlreadyExists},
      {Error::Network("m"), ErrorKind::kNetwork, StatusCode::kUnavailable},
      {Error::Timeout("m"), ErrorKind::kTimeout, StatusCode::kDeadlineExceeded},
      {Error::Service("m"), ErrorKind::kService, StatusCode::kUnknown},
      {Error::Internal("m"), ErrorKind::kInternal, StatusCode::kInternal},
      {Error::Cancelled("m"), ErrorKind::kCancelled, StatusCode::kCancelled},
      {Error::Service(StatusCode::kAborted, "m"), ErrorKind::kService, StatusCode::kAborted},
      {Error::Parse(NewSqlParseError("x", 0, 0, "bad")), ErrorKind::kParse,
       StatusCode::kInvalidArgument},
  };
  for (const Case& c : cases) {
    // Names the failing row in any failure message.
    SCOPED_TRACE(StatusCodeName(c.code));
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.code(), c.code);
  }
}

TEST(StatusCode, NamesAndNumbersRoundTrip) {
  // Every number from 0 through 16 maps to a code and back, and that code's name maps back to the
  // same code.
  for (int n = 0; n <= 16; ++n) {
    auto code = StatusCodeFromNumber(n);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(static_cast<int>(*code), n);
    EXPECT_EQ(StatusCodeFromName(StatusCodeName(*code)), code);
  }
  EXPECT_EQ(StatusCodeName(StatusCode::kNotFound), "NOT_FOUND");
  EXPECT_EQ(StatusCodeName(StatusCode::kFailedPrecondition), "FAILED_PRECONDITION");
  EXPECT_EQ(StatusCodeFromNumber(17), std::nullopt);
  EXPECT_EQ(StatusCodeFromNumber(-1), std::nullopt);
  EXPECT_EQ(StatusCodeFromName("not_found"), std::nullopt);
  // A value outside the defined codes is named "UNKNOWN" rather than failing.
  EXPECT_EQ(StatusCodeName(static_cast<StatusCode>(99)), "UNKNOWN");
}

}  // namespace
}  // namespace halvane::common
