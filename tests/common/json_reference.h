// What ParseJson's document builder is held to, in the tests and the fuzz
// target: the JSON reader's own callback builder (nlohmann::json::parse with
// a callback), whose documents keep a "discarded" value where ours leaves a
// refused member out; and keep callbacks in the shapes the program's readers
// use.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/json_reader.h"

namespace halvane::testing {

// `v` without the "discarded" values the reader's builder leaves where it
// dropped an object's member: the one way the two documents may differ.
inline nlohmann::json WithoutDiscarded(const nlohmann::json& v) {
  if (v.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!it->is_discarded()) out[it.key()] = WithoutDiscarded(*it);
    }
    return out;
  }
  if (v.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const nlohmann::json& e : v) {
      if (!e.is_discarded()) out.push_back(WithoutDiscarded(e));
    }
    return out;
  }
  return v;
}

// `keep`, which first appends each event it is offered to `seen`: its depth,
// its kind and its value without "discarded" values.
// Requires: `seen` outlives the callback.
inline common::JsonKeep Logged(common::JsonKeep keep, std::vector<std::string>& seen) {
  return [keep = std::move(keep), &seen](int depth, nlohmann::json::parse_event_t event,
                                         nlohmann::json& value) {
    seen.push_back(std::to_string(depth) + " " + std::to_string(static_cast<int>(event)) + " " +
                   WithoutDiscarded(value).dump());
    return keep(depth, event, value);
  };
}

// The console's reply reader: the first `kept` rows of a top-level "data"
// stay, the others are counted in `*rows` with them and left out.
// Requires: `rows` outlives the callback.
inline common::JsonKeep RowsOfData(int kept, int* rows) {
  using Event = nlohmann::json::parse_event_t;
  auto in_data = std::make_shared<bool>(false);
  return [kept, rows, in_data](int depth, Event event, nlohmann::json& value) {
    if (depth == 1 && event == Event::key) *in_data = value == "data";
    if (!*in_data || depth != 2) return true;
    if (event != Event::array_end && event != Event::object_end && event != Event::value) {
      return true;
    }
    return ++*rows <= kept;
  };
}

// The Spanner layer's reader: the integer -0 becomes a negative zero.
inline common::JsonKeep NegativeZeroAsFloat() {
  return [](int, nlohmann::json::parse_event_t event, nlohmann::json& value) {
    if (event == nlohmann::json::parse_event_t::value && value.is_number_integer() &&
        !value.is_number_unsigned() && value.get<int64_t>() == 0) {
      value = -0.0;
    }
    return true;
  };
}

}  // namespace halvane::testing
