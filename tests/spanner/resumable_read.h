// A resumable RowReader over a ScriptedService that answers each streamed
// request by the resume token it carries ("" for the first), read to its
// end: its rows, how it ended, and the tokens it remembered.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "common/matchers.h"
#include "net/http_stream.h"
#include "spanner/rest_connection.h"
#include "spanner/row_reader.h"
#include "spanner/scripted_service.h"

namespace halvane::testing {

struct ResumableRead {
  spanner::QueryResult read;
  size_t remembered = 0;
};

// `reply` makes the reply to a request sent from `token`.
inline ResumableRead ReadResumable(
    const std::function<ScriptedService::Reply(const std::string& token)>& reply,
    size_t token_generation, std::chrono::milliseconds wait_deadline,
    size_t hold_back_bytes = spanner::RowReader::kHoldBackBytes) {
  ScriptedService service;
  service.SetReplier("/v1/s:executeStreamingSql", [&](const ScriptedService::Request& request) {
    return reply(nlohmann::json::parse(request.body).value("token", ""));
  });
  spanner::ClientOptions settings;
  settings.endpoint = service.url();
  auto connection = spanner::RestConnection::Make(settings);
  EXPECT_THAT(connection, IsOk());
  if (!connection.ok()) return {};
  spanner::RowReader::Opener opener = [&](const std::string& token) {
    return (*connection)->OpenStream("s:executeStreamingSql", {{"token", token}}, {});
  };
  spanner::RowReader::Options options;
  options.resumable = true;
  options.token_generation = token_generation;
  options.hold_back_bytes = hold_back_bytes;
  options.wait = {std::chrono::milliseconds(5), wait_deadline};
  auto reader = spanner::RowReader::Start(opener, options, nullptr);
  EXPECT_THAT(reader, IsOk());
  if (!reader.ok()) return {};
  ResumableRead out;
  out.read = spanner::CollectRows(**reader);
  out.remembered = (*reader)->tokens_remembered();
  return out;
}

}  // namespace halvane::testing
