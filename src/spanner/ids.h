// Cloud Spanner resource ids and paths. Every id passes its rule before it
// is put into a URL path, so that no "/", "?", "#", "%" or ".." in a name
// can change which resource a request reaches; names that the service
// returns (operations, sessions) are checked the same way before reuse.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace halvane::spanner {

// Project: 6 to 30 lower-case letters, digits and "-", starting with a letter
// and ending with a letter or digit, optionally behind a "domain:" prefix.
common::Status CheckProjectId(std::string_view id);
// Instance: 2 to 64 lower-case letters, digits and "-", starting with a
// letter and ending with a letter or digit.
common::Status CheckInstanceId(std::string_view id);
// Database: 2 to 30 lower-case letters, digits, "_" and "-", starting with a
// letter and ending with a letter or digit.
common::Status CheckDatabaseId(std::string_view id);
// Instance configuration: 2 to 64 lower-case letters, digits and "-",
// starting with a letter and ending with a letter or digit.
common::Status CheckConfigId(std::string_view id);
// A name the service returned, to be used as a URL path: "projects/" and
// segments of letters, digits, "_", "-", "." and "~", none of them "." or
// "..", beginning with `prefix` followed by "/".
common::Status CheckResourceName(std::string_view name, std::string_view prefix);

// "projects/%s", "projects/%s/instances/%s",
// "projects/%s/instances/%s/databases/%s", "projects/%s/instanceConfigs/%s":
// plain substitution; callers check the ids first.
std::string FormatProjectPath(std::string_view project);
std::string FormatInstancePath(std::string_view project, std::string_view instance);
std::string FormatDatabasePath(std::string_view project, std::string_view instance,
                               std::string_view database);
std::string FormatConfigPath(std::string_view project, std::string_view config);

// The last segment of a resource name.
std::string_view LastSegment(std::string_view name);

}  // namespace halvane::spanner
