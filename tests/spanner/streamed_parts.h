// Streamed replies made to measure, for the memory tests and bench of the
// Spanner layer: parts in the emulator's form ({"result": ...}) whose values
// repeat, sent by a ScriptedService in pieces it holds once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "spanner/scripted_service.h"

namespace halvane::testing {

// The metadata of `columns` columns of `type` (its JSON), all named "c".
inline std::string StreamMetadata(const std::string& type, size_t columns) {
  const std::string field = R"({"name":"c","type":)" + type + "}";
  std::string fields;
  for (size_t i = 0; i < columns; ++i) fields += (i == 0 ? "" : ",") + field;
  return R"({"rowType":{"fields":[)" + fields + "]}}";
}

// `field(0)` to `field(n - 1)`, the fields of a list, joined.
inline std::string JoinedFields(size_t n, const std::function<std::string(size_t)>& field) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i == 0 ? "" : ",") + field(i);
  return out;
}

// The metadata of the columns whose fields, joined, are `fields`.
inline std::string RowTypeOf(const std::string& fields) {
  return R"({"rowType":{"fields":[)" + fields + "]}}";
}

// The metadata of `columns` columns named c0, c1, ..., each of a type of its
// own, as a report or export query gives them: a struct (in an array, with
// `in_array`) of `fields` fields, typed INT64, STRING, FLOAT64, BOOL in turn.
// With `named_for_column` every field is named for its column (c7_f0,
// c7_f1, ...); otherwise the first is (a_7) and the others are b, c, ...
inline std::string OwnTypeColumns(size_t columns, size_t fields, bool in_array,
                                  bool named_for_column) {
  static const char* const kCodes[] = {"INT64", "STRING", "FLOAT64", "BOOL"};
  return RowTypeOf(JoinedFields(columns, [&](size_t i) {
    const std::string column = std::to_string(i);
    std::string out = R"({"name":"c)" + column + R"(","type":)";
    if (in_array) out += R"({"code":"ARRAY","arrayElementType":)";
    out += R"({"code":"STRUCT","structType":{"fields":[)";
    out += JoinedFields(fields, [&](size_t j) {
      std::string name;
      if (named_for_column) {
        name = "c" + column + "_f" + std::to_string(j);
      } else if (j == 0) {
        name = "a_" + column;
      } else {
        name = std::string(1, static_cast<char>('a' + j % 26));
        if (j >= 26) name += std::to_string(j / 26);
      }
      return R"({"name":")" + name + R"(","type":{"code":")" + kCodes[j % 4] + R"("}})";
    });
    return out + (in_array ? "]}}}}" : "]}}}");
  }));
}

// Results whose columns are each of a type of its own that the service
// sends, for the memory test and bench of the columns.
struct OwnTypeResult {
  const char* label;
  size_t columns, fields;
  bool in_array, named_for_column;
};
inline constexpr OwnTypeResult kOwnTypeResults[] = {
    {"2,000 columns, each an array of structs of 10 fields", 2000, 10, true, true},
    {"600 columns, each an array of structs of 60 fields", 600, 60, true, true},
    {"10,000 columns, each STRUCT<a_i INT64, b STRING>", 10000, 2, false, false},
    {"1,000 columns, each an array of structs of 10 fields", 1000, 10, true, true},
};
inline std::string OwnTypeColumns(const OwnTypeResult& result) {
  return OwnTypeColumns(result.columns, result.fields, result.in_array, result.named_for_column);
}

// Columns that only a hostile peer sends, each of a type of its own that
// takes many times its text: `n` columns of types not known here
// ({"code":"X7"}), and `n` columns each a struct of ten structs of no
// fields, the first named for its column.
inline std::string UnknownTypeColumns(size_t n) {
  return RowTypeOf(JoinedFields(
      n, [](size_t i) { return R"({"type":{"code":"X)" + std::to_string(i) + R"("}})"; }));
}
inline std::string StructOfStructsColumns(size_t n) {
  return RowTypeOf(JoinedFields(n, [](size_t i) {
    std::string out = R"({"type":{"code":"STRUCT","structType":{"fields":[{"name":")" +
                      std::to_string(i) + R"(","type":{"code":"STRUCT"}})";
    for (int j = 1; j < 10; ++j) out += R"(,{"type":{"code":"STRUCT"}})";
    return out + "]}}}";
  }));
}

// One part whose values are `value` `count` times, in pieces of 64 KiB:
// one piece sent again and again, so that the service holds no copy of the
// whole part.
inline std::vector<ScriptedService::Piece> RepeatedPart(const std::string& metadata,
                                                        const std::string& value, int64_t count) {
  const int64_t per_piece =
      std::max<int64_t>(1, (64 << 10) / static_cast<int64_t>(value.size() + 1));
  std::string piece;
  for (int64_t i = 0; i < per_piece; ++i) piece += value + ",";
  std::vector<ScriptedService::Piece> out = {
      {R"({"result":{"metadata":)" + metadata + R"(,"values":[)", nullptr}};
  const int64_t whole_pieces = (count - 1) / per_piece;
  if (whole_pieces > 0) out.push_back({piece, nullptr, whole_pieces});
  std::string rest;
  for (int64_t i = whole_pieces * per_piece; i < count - 1; ++i) rest += value + ",";
  out.push_back({rest + value + "]}}\n", nullptr});
  return out;
}

// One part of about `bytes` whose one row is one array of `element`
// (`element_type` its type's JSON), in pieces of 64 KiB; `*elements` is set
// to how many it holds.
inline std::vector<ScriptedService::Piece> OneArrayPart(const std::string& element_type,
                                                        const std::string& element, int64_t bytes,
                                                        size_t* elements) {
  std::string piece;
  while (piece.size() < (64 << 10)) piece += element + ",";
  const int64_t repeat = bytes / static_cast<int64_t>(piece.size());
  *elements = static_cast<size_t>(repeat) * (piece.size() / (element.size() + 1)) + 1;
  const std::string type = R"({"code":"ARRAY","arrayElementType":)" + element_type + "}";
  return {{R"({"result":{"metadata":)" + StreamMetadata(type, 1) + R"(,"values":[[)", nullptr},
          {piece, nullptr, repeat},
          {element + "]]}}\n", nullptr}};
}

// `count` parts of one row each, of one STRING column whose value in row i
// is "row i", with a new resume token on every `token_every`th part; in
// pieces of 1,000 parts, the last of them holding what is left.
inline std::vector<ScriptedService::Piece> OneRowParts(int64_t count, int64_t token_every) {
  std::vector<ScriptedService::Piece> out;
  std::string piece;
  for (int64_t i = 0; i < count; ++i) {
    piece += R"({"result":{)";
    if (i == 0) piece += R"("metadata":)" + StreamMetadata(R"({"code":"STRING"})", 1) + ",";
    piece += R"("values":["row )" + std::to_string(i) + R"("])";
    if ((i + 1) % token_every == 0) {
      char token[32];
      std::snprintf(token, sizeof(token), "CgsIqMPEBhC%010lld", static_cast<long long>(i));
      piece += R"(,"resumeToken":")" + std::string(token) + R"(")";
    }
    piece += "}}\n";
    if ((i + 1) % 1000 == 0 || i + 1 == count) out.push_back({std::exchange(piece, {}), nullptr});
  }
  return out;
}

// The bytes the pieces send.
inline uint64_t PieceBytes(const std::vector<ScriptedService::Piece>& pieces) {
  uint64_t n = 0;
  for (const auto& p : pieces) n += p.bytes.size() * static_cast<uint64_t>(p.repeat);
  return n;
}

}  // namespace halvane::testing
