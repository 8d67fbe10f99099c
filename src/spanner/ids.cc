/*
 * Checks resource ids against regular expressions and builds resource paths by plain substitution.
 * Each id checker keeps a function-local static RE2, compiled once on first use, and passes it to
 * Check, which turns a mismatch into InvalidArgument with the id and a readable rule.
 * CheckResourceName checks names the service returned against a prefix and reports a mismatch as
 * an internal service error.
 */
#include "spanner/ids.h"

#include <re2/re2.h>

#include "common/format.h"

namespace halvane::spanner {

using common::Error;
using common::Format;
using common::OkStatus;
using common::Status;

namespace {

Status Check(std::string_view id, const RE2& rule, std::string_view what,
             std::string_view rule_text) {
  // FullMatch requires the whole id to match, not just a substring. The message quotes the id,
  // e.g. Invalid instance id "a": followed by the rule.
  if (RE2::FullMatch(id, rule)) return OkStatus();
  return Error::InvalidArgument(Format("Invalid {} id \"{}\": {}.", what, id, rule_text));
}

}  // namespace

Status CheckProjectId(std::string_view id) {
  // The last part is 1 + 4..28 + 1 characters, so 6 to 30.
  static const RE2 rule("(?:[a-z][a-z0-9.-]{0,61}[a-z0-9]:)?[a-z][a-z0-9-]{4,28}[a-z0-9]");
  return Check(id, rule, "project",
               "use 6 to 30 lower-case letters, digits and hyphens, starting with a letter");
}

Status CheckInstanceId(std::string_view id) {
  static const RE2 rule("[a-z][a-z0-9-]{0,62}[a-z0-9]");
  return Check(id, rule, "instance",
               "use 2 to 64 lower-case letters, digits and hyphens, starting with a letter");
}

Status CheckDatabaseId(std::string_view id) {
  // The pattern is 1 + 0..28 + 1 characters, so 2 to 30.
  static const RE2 rule("[a-z][a-z0-9_-]{0,28}[a-z0-9]");
  return Check(id, rule, "database",
               "use 2 to 30 lower-case letters, digits, underscores and hyphens, starting with "
               "a letter");
}

Status CheckConfigId(std::string_view id) {
  static const RE2 rule("[a-z][a-z0-9-]{0,62}[a-z0-9]");
  return Check(id, rule, "instance configuration",
               "use 2 to 64 lower-case letters, digits and hyphens, starting with a letter");
}

Status CheckResourceName(std::string_view name, std::string_view prefix) {
  static const RE2 rule("projects(?:/[A-Za-z0-9_~.-]+)+");
  // The size test guards the read of name[prefix.size()]. With prefix ".../sessions",
  // ".../sessions/abc" passes and ".../sessionsX" fails.
  bool ok = RE2::FullMatch(name, rule) && name.size() > prefix.size() &&
            name.substr(0, prefix.size()) == prefix && name[prefix.size()] == '/';
  // find returns npos past the last slash, which min clamps to the size. The condition start <=
  // size also visits a trailing empty segment.
  for (size_t start = 0; ok && start <= name.size();) {
    size_t end = std::min(name.find('/', start), name.size());
    std::string_view segment = name.substr(start, end - start);
    ok = segment != "." && segment != "..";
    start = end + 1;
  }
  if (ok) return OkStatus();
  // The error is reported as an internal service error, since the bad name came from the service.
  return Error::Service(common::StatusCode::kInternal,
                        Format("The service returned an unexpected resource name \"{}\".", name));
}

std::string FormatProjectPath(std::string_view project) { return Format("projects/{}", project); }

std::string FormatInstancePath(std::string_view project, std::string_view instance) {
  return Format("projects/{}/instances/{}", project, instance);
}

std::string FormatDatabasePath(std::string_view project, std::string_view instance,
                               std::string_view database) {
  return Format("projects/{}/instances/{}/databases/{}", project, instance, database);
}

std::string FormatConfigPath(std::string_view project, std::string_view config) {
  return Format("projects/{}/instanceConfigs/{}", project, config);
}

std::string_view LastSegment(std::string_view name) {
  size_t slash = name.rfind('/');
  // A name without a slash is returned whole, and a trailing slash gives an empty segment.
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace halvane::spanner
