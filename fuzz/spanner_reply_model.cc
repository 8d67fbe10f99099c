// Streams of the reader's model, made from the fuzzer's bytes, read through
// StreamPlacement as RowReader drives it, and held to what the README
// promises for them.
//
// The model: a result's rows cut into parts; values chunked as the service
// chunks them (a string cut between any two characters, a list cut with
// its last element merged with the next chunk's first); new resume tokens
// that grow, each naming the point after the first part that carries it and
// said again on later parts at will. A stream sent again from a token goes
// on after that part, or from the start while none came; a stream breaks on
// any byte. Such a read hands out the result's rows, in order, none twice,
// none lost, and ends OK. Where a break comes when the read may not be sent
// again (not resumable; rows handed out before any token; past the
// hold-back bound since the last new token) it ends with the break's error,
// after the rows vouched for (a stream sent again no new token vouched for
// loses its held rows). After every part the rows handed out are those
// vouched for, and a part is progress as the paragraph on time limits says.
//
// Streams that went back: sent again from before the resume token's part,
// the first token on the way an older one, tokens never seen on the parts
// dropped after it. The promise: nothing is handed out before the resume
// token's part comes again, and from there the read goes on; where the read
// stood inside a value, the value sent again may not join it: a malformed
// reply (INTERNAL) after the rows vouched for.
//
// The reference is the generator's own: each value is known by what it
// means (an integer, a double, a date, bytes...) and compared with the Value
// handed out by a comparison of this file's; a value of a type the layer
// does not know must be the text nlohmann::json::parse makes of it, -0
// read as -0.0, dumped as the reader dumps it. The same rows are read as a
// whole ResultSet and compared the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "spanner/result_stream.h"
#include "spanner/stream_placement.h"
#include "spanner/value.h"
#include "spanner_reply_fuzzer.h"

namespace {

namespace sp = halvane::spanner;
using halvane::common::StatusCode;
using Json = nlohmann::json;

// Breaks a read may have: each sends the stream again. Types nest no deeper
// than kMaxDepth, and a result has no more than kMaxRows rows: small, so that
// a run stays quick.
constexpr size_t kMaxBreaks = 8;
constexpr int kMaxDepth = 3;
constexpr size_t kMaxRows = 12;

// -- Types -------------------------------------------------------------------

enum class Kind {
  kString,
  kInt64,
  kFloat64,
  kFloat32,
  kNumeric,
  kJson,
  kBool,
  kBytes,
  kDate,
  kTimestamp,
  kUnknown,  // a type the layer does not know: its values are any JSON
  kArray,
  kStruct,
};

struct Type {
  Kind kind = Kind::kString;
  std::string code;
  std::vector<Type> parts;  // an array's element, or a struct's fields
};

Json WireType(const Type& type) {
  Json out = {{"code", type.code}};
  if (type.kind == Kind::kArray) out["arrayElementType"] = WireType(type.parts[0]);
  if (type.kind == Kind::kStruct) {
    Json fields = Json::array();
    for (size_t i = 0; i < type.parts.size(); ++i) {
      fields.push_back({{"name", "f" + std::to_string(i)}, {"type", WireType(type.parts[i])}});
    }
    out["structType"] = {{"fields", std::move(fields)}};
  }
  if (type.code == "PROTO" || type.code == "ENUM") out["protoTypeFqn"] = "examples.Thing";
  return out;
}

// -- Values as written ---------------------------------------------------------

// A value as the service writes it, kept in the pieces a chunk may be cut
// between.
struct Node {
  enum class Form { kScalar, kString, kList, kObject };
  Form form = Form::kScalar;
  std::string scalar;              // a number, true, false or null, as written
  std::vector<std::string> chars;  // a string's characters, each as written
  std::vector<Node> items;         // a list's items, an object's values
  std::vector<std::string> keys;   // an object's keys, as written
  bool blanks = false;             // blanks between a list's or object's items
};

void Write(const Node& node, std::string& out) {
  switch (node.form) {
    case Node::Form::kScalar:
      out += node.scalar;
      return;
    case Node::Form::kString:
      out += '"';
      for (const std::string& c : node.chars) out += c;
      out += '"';
      return;
    case Node::Form::kList:
    case Node::Form::kObject: {
      const bool object = node.form == Node::Form::kObject;
      out += object ? '{' : '[';
      for (size_t i = 0; i < node.items.size(); ++i) {
        if (i > 0) out += node.blanks ? " , " : ",";
        if (object) out += node.keys[i] + (node.blanks ? " : " : ":");
        Write(node.items[i], out);
      }
      out += object ? '}' : ']';
      return;
    }
  }
}

std::string Text(const Node& node) {
  std::string out;
  Write(node, out);
  return out;
}

Node Scalar(std::string text) {
  Node n;
  n.scalar = std::move(text);
  return n;
}

Node StringOf(std::string_view plain) {
  Node n;
  n.form = Node::Form::kString;
  for (char c : plain) n.chars.emplace_back(1, c);
  return n;
}

// Characters of strings: as written, and as meant.
struct Char {
  const char* written;
  const char* meant;
};
constexpr Char kChars[] = {
    {"a", "a"},
    {"Z", "Z"},
    {"7", "7"},
    {" ", " "},
    {"\\\"", "\""},
    {"\\\\", "\\"},
    {"/", "/"},
    {"\\/", "/"},
    {"\\n", "\n"},
    {"\\u0001", "\x01"},
    {"\xc3\xa9", "\xc3\xa9"},
    {"\\u00e9", "\xc3\xa9"},
    {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
    {"{", "{"},
    {"}", "}"},
    {"[", "["},
    {"]", "]"},
    {",", ","},
    {":", ":"},
};

// Whether a chunk that ends with `item` merges it with the next chunk's
// first item.
bool Merges(const Node& item) { return item.form != Node::Form::kScalar; }

// -- Values as meant -----------------------------------------------------------

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

std::string Shortest(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, end);
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// A cell: the value as written, and what it means: null; a boolean; an
// integer; a double (NaN and infinities too); a string (the bytes of BYTES);
// [year, month, day]; [seconds, nanos]; a list of the parts' meanings; for a
// type not known here, the text it must read as.
struct Cell {
  Node node;
  Json meaning;
};

class Generator {
 public:
  explicit Generator(FuzzedDataProvider& in) : in_(in) {}

  size_t Below(size_t n) { return in_.ConsumeIntegralInRange<size_t>(0, n - 1); }
  // False once the input is spent, so that loops on it end.
  bool Chance(size_t n) { return Below(n) == n - 1; }

  Type MakeType(int depth) {
    static constexpr const char* kCodes[] = {"STRING", "INT64", "FLOAT64", "FLOAT32", "NUMERIC",
                                             "JSON",   "BOOL",  "BYTES",   "DATE",    "TIMESTAMP"};
    static constexpr const char* kUnknown[] = {"PROTO", "ENUM", "INTERVAL", "UUID"};
    Type t;
    t.kind = static_cast<Kind>(Below(depth < kMaxDepth ? 13 : 11));
    if (t.kind == Kind::kUnknown) {
      t.code = kUnknown[Below(std::size(kUnknown))];
    } else if (t.kind == Kind::kArray) {
      t.code = "ARRAY";
      // The service has no arrays of arrays.
      do {
        t.parts = {MakeType(depth + 1)};
      } while (t.parts[0].kind == Kind::kArray);
    } else if (t.kind == Kind::kStruct) {
      t.code = "STRUCT";
      for (size_t n = Below(4); n > 0; --n) t.parts.push_back(MakeType(depth + 1));
    } else {
      t.code = kCodes[static_cast<size_t>(t.kind)];
    }
    return t;
  }

  Cell MakeValue(const Type& type, int depth) {
    if (Chance(8)) return {Scalar("null"), nullptr};
    switch (type.kind) {
      case Kind::kBool: {
        const bool b = Below(2) == 1;
        return {Scalar(b ? "true" : "false"), b};
      }
      case Kind::kInt64: {
        const int64_t n = MakeInt();
        return {StringOf(std::to_string(n)), n};
      }
      case Kind::kFloat64:
        return MakeFloat(false);
      case Kind::kFloat32:
        return MakeFloat(true);
      case Kind::kNumeric: {
        std::string digits;
        for (size_t n = 1 + Below(20); n > 0; --n) digits += "0123456789.-"[Below(12)];
        return {StringOf(digits), digits};
      }
      case Kind::kJson:
      case Kind::kString:
        return MakeString();
      case Kind::kBytes: {
        const std::string bytes = in_.ConsumeRandomLengthString(24);
        Cell c{StringOf(Base64(bytes)), bytes};
        // "/" may come escaped.
        for (std::string& ch : c.node.chars) {
          if (ch == "/" && Chance(2)) ch = "\\/";
        }
        return c;
      }
      case Kind::kDate: {
        const int y = 1 + static_cast<int>(Below(9999));
        const int m = 1 + static_cast<int>(Below(12));
        const int d = 1 + static_cast<int>(Below(static_cast<size_t>(DaysInMonth(y, m))));
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
        return {StringOf(text), Json::array({y, m, d})};
      }
      case Kind::kTimestamp:
        return MakeTimestamp();
      case Kind::kUnknown: {
        Cell c{MakeJson(depth), nullptr};
        // null is NULL, of any type.
        if (c.node.form == Node::Form::kScalar && c.node.scalar == "null") return c;
        // What the reader must make of it: the document of its text, -0 a
        // negative zero as the service means it, dumped.
        const Json doc = Json::parse(Text(c.node), [](int, Json::parse_event_t event, Json& v) {
          if (event == Json::parse_event_t::value && v.is_number_integer() &&
              !v.is_number_unsigned() && v.get<int64_t>() == 0) {
            v = -0.0;
          }
          return true;
        });
        c.meaning = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
        return c;
      }
      case Kind::kArray:
      case Kind::kStruct: {
        Cell c{Node(), Json::array()};
        c.node.form = Node::Form::kList;
        c.node.blanks = Chance(4);
        const size_t n = type.kind == Kind::kArray ? Below(7) : type.parts.size();
        for (size_t i = 0; i < n; ++i) {
          Cell part =
              MakeValue(type.kind == Kind::kArray ? type.parts[0] : type.parts[i], depth + 1);
          c.node.items.push_back(std::move(part.node));
          c.meaning.push_back(std::move(part.meaning));
        }
        return c;
      }
    }
    return {Scalar("null"), nullptr};
  }

  // Cuts `node`, a string or a list, where the service may end a chunk:
  // `first` gets what comes before the cut, `node` keeps the rest. A string is
  // cut between any two characters; a list before its first item, after its
  // last, after an item that does not merge, or inside an item that is a
  // string or a list (the next chunk begins with the rest of that item, which
  // merges with it). An object is never cut, nor followed by a cut but at the
  // end.
  void Cut(Node& node, Node& first) {
    first = Node();
    first.form = node.form;
    first.blanks = node.blanks;
    if (node.form == Node::Form::kString) {
      const size_t at = Below(node.chars.size() + 1);
      first.chars.assign(node.chars.begin(), node.chars.begin() + static_cast<ptrdiff_t>(at));
      node.chars.erase(node.chars.begin(), node.chars.begin() + static_cast<ptrdiff_t>(at));
      return;
    }
    struct Where {
      size_t at;    // items before the cut
      bool inside;  // inside item `at`
    };
    std::vector<Where> cuts = {{0, false}, {node.items.size(), false}};
    for (size_t i = 0; i < node.items.size(); ++i) {
      const Node::Form f = node.items[i].form;
      if (f == Node::Form::kString || f == Node::Form::kList) cuts.push_back({i, true});
      if (!Merges(node.items[i])) cuts.push_back({i + 1, false});
    }
    const Where cut = cuts[Below(cuts.size())];
    const auto at = node.items.begin() + static_cast<ptrdiff_t>(cut.at);
    first.items.assign(node.items.begin(), at);
    node.items.erase(node.items.begin(), at);
    if (cut.inside) {
      first.items.emplace_back();
      Cut(node.items.front(), first.items.back());
    }
  }

 private:
  int64_t MakeInt() {
    switch (Below(5)) {
      case 0:
        return static_cast<int64_t>(Below(100));
      case 1:
        return std::numeric_limits<int64_t>::min();
      case 2:
        return std::numeric_limits<int64_t>::max();
      case 3:
        return -1;
      default:
        return in_.ConsumeIntegral<int64_t>();
    }
  }

  // A FLOAT64, or a FLOAT32 (a float's value, read as a double).
  Cell MakeFloat(bool single) {
    const double inf = std::numeric_limits<double>::infinity();
    switch (Below(6)) {
      case 0: {
        // Zero, in the forms a JSON number may take; below a double's range
        // it reads as zero.
        static constexpr const char* kZeros[] = {"0", "0.0", "0e5", "1e-400"};
        const bool negative = Below(2) == 1;
        return {Scalar((negative ? "-" : "") + std::string(kZeros[Below(std::size(kZeros))])),
                negative ? -0.0 : 0.0};
      }
      case 1: {
        static constexpr const char* kSpecial[] = {"NaN", "Infinity", "-Infinity"};
        const size_t i = Below(3);
        const double d = i == 0 ? std::numeric_limits<double>::quiet_NaN() : i == 1 ? inf : -inf;
        return {StringOf(kSpecial[i]), d};
      }
      case 2: {
        const double d = static_cast<double>(in_.ConsumeIntegralInRange<int32_t>(-1000, 1000));
        return {Scalar(Shortest(d)), d};
      }
      case 3:
        if (!single) {
          // Any finite double, subnormals too.
          double d = 0;
          const uint64_t bits = in_.ConsumeIntegral<uint64_t>();
          std::memcpy(&d, &bits, sizeof d);
          if (!std::isfinite(d)) d = 0.5;
          return {Scalar(Shortest(d)), d};
        }
        [[fallthrough]];
      default: {
        // m * 2^e: exact in a float as in a double.
        const double m =
            static_cast<double>(in_.ConsumeIntegralInRange<int32_t>(-(1 << 24), 1 << 24));
        const double d = std::ldexp(m, in_.ConsumeIntegralInRange<int>(-100, 100));
        return {Scalar(Shortest(d)), d};
      }
    }
  }

  Cell MakeString() {
    Cell c{Node(), ""};
    c.node.form = Node::Form::kString;
    std::string meant;
    for (size_t n = Below(16); n > 0; --n) {
      const Char& ch = kChars[Below(std::size(kChars))];
      c.node.chars.push_back(ch.written);
      meant += ch.meant;
    }
    c.meaning = std::move(meant);
    return c;
  }

  Cell MakeTimestamp() {
    const int y = 1 + static_cast<int>(Below(9999));
    const int mo = 1 + static_cast<int>(Below(12));
    const int d = 1 + static_cast<int>(Below(static_cast<size_t>(DaysInMonth(y, mo))));
    const int h = static_cast<int>(Below(24)), mi = static_cast<int>(Below(60)),
              s = static_cast<int>(Below(60));
    const size_t digits = Below(10);
    int64_t fraction = 0;
    for (size_t i = 0; i < digits; ++i) fraction = fraction * 10 + static_cast<int64_t>(Below(10));
    int64_t nanos = fraction;
    for (size_t i = digits; i < 9; ++i) nanos *= 10;
    char text[48];
    int at = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
    if (digits > 0) {
      at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), ".%0*lld",
                          static_cast<int>(digits), static_cast<long long>(fraction));
    }
    std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "Z");
    const int64_t seconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    return {StringOf(text), Json::array({seconds, nanos})};
  }

  // Any JSON, as a type unknown here may hold.
  Node MakeJson(int depth) {
    switch (Below(depth < kMaxDepth ? 8 : 6)) {
      case 0:
        return Scalar(Below(3) == 0 ? "null" : Below(2) == 0 ? "true" : "false");
      case 1: {
        static constexpr const char* kIntegers[] = {"0",
                                                    "-0",
                                                    "17",
                                                    "-17",
                                                    "9223372036854775807",
                                                    "-9223372036854775808",
                                                    "18446744073709551615",
                                                    "18446744073709551616",
                                                    "-9223372036854775809"};
        return Scalar(kIntegers[Below(std::size(kIntegers))]);
      }
      case 2:
        return Scalar(Shortest(RandomFinite()));
      case 3: {
        static constexpr const char* kFloats[] = {"-0.0", "0.0", "1.5", "1e5", "-2.5E-3", "1e+300"};
        return Scalar(kFloats[Below(std::size(kFloats))]);
      }
      case 4:
      case 5:
        return MakeString().node;
      default: {
        Node n;
        n.form = Below(2) == 0 ? Node::Form::kList : Node::Form::kObject;
        n.blanks = Chance(4);
        for (size_t k = Below(5); k > 0; --k) {
          if (n.form == Node::Form::kObject) {
            static constexpr const char* kKeys[] = {"\"a\"", "\"b\"", "\"\\u0061\"",
                                                    "\"k\xc3\xa9\""};
            n.keys.push_back(kKeys[Below(std::size(kKeys))]);
          }
          n.items.push_back(MakeJson(depth + 1));
        }
        return n;
      }
    }
  }

  double RandomFinite() {
    double d = 0;
    const uint64_t bits = in_.ConsumeIntegral<uint64_t>();
    std::memcpy(&d, &bits, sizeof d);
    return std::isfinite(d) ? d : 1.5;
  }

  FuzzedDataProvider& in_;
};

// -- Comparing ---------------------------------------------------------------

bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// Why `v`, handed out for a value of `type`, is not what `meaning` says;
// empty when it is.
std::string Differs(const Type& type, const Json& meaning, const sp::Value& v) {
  if (meaning.is_null() || v.is_null()) {
    if (meaning.is_null() == v.is_null()) return "";
    auto wire = sp::EncodeValue(v);
    return "NULL against " + (wire.ok() ? wire->dump() : std::string("a value"));
  }
  const halvane::common::BaseDataType base = v.type()->BaseType;
  auto is = [&](halvane::common::BaseDataType want) { return base == want; };
  switch (type.kind) {
    case Kind::kBool:
      if (!is(halvane::common::DataTypeBool)) break;
      return v.bool_value() == meaning.get<bool>() ? "" : "another boolean";
    case Kind::kInt64:
      if (!is(halvane::common::DataTypeInt64)) break;
      return v.int64_value() == meaning.get<int64_t>() ? "" : "another integer";
    case Kind::kFloat64:
    case Kind::kFloat32:
      if (!is(halvane::common::DataTypeFloat64)) break;
      return SameDouble(v.float64_value(), meaning.get<double>())
                 ? ""
                 : "another number: " + Shortest(v.float64_value());
    case Kind::kNumeric:
    case Kind::kJson:
    case Kind::kString:
    case Kind::kUnknown:
      if (!is(halvane::common::DataTypeString)) break;
      return v.string_value() == meaning.get<std::string>() ? ""
                                                            : "another text: " + v.string_value();
    case Kind::kBytes:
      if (!is(halvane::common::DataTypeBytes)) break;
      return v.string_value() == meaning.get<std::string>() ? "" : "other bytes";
    case Kind::kDate: {
      if (!is(halvane::common::DataTypeDate)) break;
      const sp::Date d = v.date_value();
      return Json::array({d.year, d.month, d.day}) == meaning ? "" : "another date";
    }
    case Kind::kTimestamp: {
      if (!is(halvane::common::DataTypeTimestamp)) break;
      const sp::Timestamp t = v.timestamp_value();
      return Json::array({t.seconds, t.nanos}) == meaning ? "" : "another time";
    }
    case Kind::kArray:
    case Kind::kStruct: {
      if (!is(type.kind == Kind::kArray ? halvane::common::DataTypeArray
                                        : halvane::common::DataTypeStruct)) {
        break;
      }
      if (v.elements().size() != meaning.size()) return "another number of elements";
      for (size_t i = 0; i < meaning.size(); ++i) {
        const std::string why = Differs(type.kind == Kind::kArray ? type.parts[0] : type.parts[i],
                                        meaning[i], v.elements()[i]);
        if (!why.empty()) return "element " + std::to_string(i) + ": " + why;
      }
      return "";
    }
  }
  return "a value of another type";
}

// -- The result and its parts ------------------------------------------------

struct Part {
  std::vector<std::string> values;  // as written
  bool has_values = true;           // "values" is there (an empty part may leave it out)
  bool chunked = false;
  std::string token;
  bool begins_value = false;  // holds the first chunk of a value (progress)
  bool inside_value = false;  // after it the value in progress goes on
  size_t completed = 0;       // rows of the result complete after it
};

struct Plan {
  std::vector<Type> columns;
  std::vector<std::vector<Cell>> rows;
  std::vector<Part> parts;
  bool stats = false;     // the last part says the row count
  bool emulator = false;  // the parts one after another as {"result": ...}; else one array
  std::string metadata;   // the columns, as written
};

Plan MakePlan(Generator& gen) {
  Plan r;
  for (size_t n = 1 + gen.Below(4); n > 0; --n) r.columns.push_back(gen.MakeType(1));
  Json fields = Json::array();
  for (size_t i = 0; i < r.columns.size(); ++i) {
    fields.push_back({{"name", "c" + std::to_string(i)}, {"type", WireType(r.columns[i])}});
  }
  r.metadata = Json{{"rowType", {{"fields", std::move(fields)}}}}.dump();
  r.emulator = gen.Chance(2);
  for (size_t n = gen.Below(kMaxRows + 1); n > 0; --n) {
    std::vector<Cell> row;
    for (const Type& t : r.columns) row.push_back(gen.MakeValue(t, 1));
    r.rows.push_back(std::move(row));
  }

  // The values one after another, each in one or more chunks; a chunk that
  // goes on ends its part, and the next part begins with the rest.
  Part part;
  auto close = [&](size_t completed) {
    part.completed = completed;
    r.parts.push_back(std::move(part));
    part = Part();
    // A part that brings nothing: filler.
    if (gen.Chance(8)) {
      Part empty;
      empty.has_values = gen.Below(2) == 1;
      empty.completed = completed;
      r.parts.push_back(std::move(empty));
    }
  };
  size_t completed = 0;
  for (const std::vector<Cell>& row : r.rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      Node rest = row[c].node;
      const bool cuttable = rest.form == Node::Form::kString || rest.form == Node::Form::kList;
      for (size_t cuts = cuttable ? gen.Below(4) : 0; cuts > 0; --cuts) {
        Node first;
        gen.Cut(rest, first);
        part.values.push_back(Text(first));
        part.chunked = true;
        close(completed);
      }
      part.values.push_back(Text(rest));
      if (c + 1 == row.size()) ++completed;
      if (gen.Chance(3)) close(completed);
    }
  }
  if (!part.values.empty() || r.parts.empty()) close(completed);
  r.stats = gen.Chance(2);

  // Which parts begin a value: a part begins one unless it holds only the
  // rest of a value the last part with values left chunked.
  bool continues = false;
  for (Part& p : r.parts) {
    if (!p.values.empty()) {
      p.begins_value = p.values.size() > (continues ? 1 : 0);
      continues = p.chunked;
    }
    p.inside_value = continues;
  }

  // Tokens: new ones that grow, or the last one said again.
  std::string last;
  size_t next = 1;
  for (Part& p : r.parts) {
    const size_t choice = gen.Below(6);
    if (choice >= 4) {
      last = "t" + std::to_string(next++);
      p.token = last;
    } else if (choice == 3 && !last.empty()) {
      p.token = last;
    }
  }
  return r;
}

// One part as a stream sends it.
struct Sent {
  size_t part;        // in the result
  std::string token;  // its own, or one never seen on a part a stream that went back drops
  bool metadata;
  std::string text;
};

std::string PartText(const Plan& r, const Part& p, const std::string& token, bool metadata,
                     bool last) {
  std::string body;
  auto member = [&](const std::string& name, const std::string& value) {
    if (!body.empty()) body += ',';
    body += '"' + name + "\":" + value;
  };
  if (metadata) member("metadata", r.metadata);
  if (p.has_values) {
    std::string values = "[";
    for (size_t i = 0; i < p.values.size(); ++i) values += (i > 0 ? "," : "") + p.values[i];
    member("values", values + "]");
  }
  if (p.chunked) member("chunkedValue", "true");
  if (!token.empty()) member("resumeToken", '"' + token + '"');
  if (last && r.stats) {
    member("stats", "{\"rowCountExact\":\"" + std::to_string(r.rows.size()) + "\"}");
  }
  return r.emulator ? "{\"result\":{" + body + "}}" : "{" + body + "}";
}

std::string StreamBytes(const Plan& r, const std::vector<Sent>& stream) {
  std::string out = r.emulator ? "" : "[";
  for (size_t i = 0; i < stream.size(); ++i) {
    if (!r.emulator && i > 0) out += ",\n";
    out += stream[i].text;
    if (r.emulator) out += '\n';
  }
  return r.emulator ? out : out + "]";
}

// Why `row`, handed out as row `index` of the result, is not that row;
// empty when it is.
std::string RowDiffers(const Plan& r, size_t index, const sp::Row& row) {
  const std::vector<Cell>& want = r.rows[index];
  if (row.size() != want.size()) return "a row of another width";
  for (size_t c = 0; c < want.size(); ++c) {
    const std::string why = Differs(r.columns[c], want[c].meaning, row[c]);
    if (!why.empty()) {
      return "row " + std::to_string(index) + ", column " + std::to_string(c) + ": " + why +
             "; written " + Text(want[c].node);
    }
  }
  return "";
}

// -- The read ------------------------------------------------------------------

// A read of the result through StreamPlacement, broken and sent again as the
// input says, against what the README promises.
class ModelRead {
 public:
  ModelRead(const Plan& plan, Generator& gen) : r_(plan), gen_(gen) {
    resumable_ = gen.Below(4) != 0;
    static constexpr size_t kHoldBack[] = {sp::StreamPlacement::kHoldBackBytes, 64, 300, 1500};
    hold_back_ = kHoldBack[gen.Below(std::size(kHoldBack))];
    for (size_t n = gen.Below(4); n > 0; --n) pieces_.push_back(1 + gen.Below(97));
    placement_.emplace(
        sp::StreamPlacement::Options{.resumable = resumable_, .hold_back_bytes = hold_back_});
    trace_ = std::string(resumable_ ? "resumable" : "not resumable") + ", hold-back bound " +
             std::to_string(hold_back_) + ", " + std::to_string(r_.rows.size()) + " rows\n";
  }

  void Run() {
    std::vector<Sent> stream = From(0, "from the start");
    while (true) {
      const std::string bytes = StreamBytes(r_, stream);
      std::optional<size_t> cut;
      if (breaks_ < kMaxBreaks && gen_.Chance(3)) cut = gen_.Below(bytes.size() + 1);
      trace_ += bytes.substr(0, cut.value_or(bytes.size()));
      trace_ += cut ? "\n-- breaks\n" : "\n-- ends\n";
      if (!ReadStream(stream, bytes, cut)) return;
      if (!cut) {
        End();
        return;
      }
      ++breaks_;
      if (!Break()) return;
      stream = NextStream();
    }
  }

 private:
  // A fault, after the streams that showed it.
  [[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "The streams read:\n%s\n", trace_.c_str());
    ::Fault(what);
  }

  std::vector<Sent> From(size_t first, const char* how, size_t restate = SIZE_MAX) {
    std::vector<Sent> out;
    for (size_t j = first; j < r_.parts.size(); ++j) {
      const bool metadata = j == 0 || j == restate;
      out.push_back(
          {j, r_.parts[j].token, metadata,
           PartText(r_, r_.parts[j], r_.parts[j].token, metadata, j + 1 == r_.parts.size())});
    }
    trace_ += std::string("-- a stream ") + how + "\n";
    return out;
  }

  // Feeds the stream's bytes up to `cut` in pieces; false once the read
  // ended (as it must have).
  bool ReadStream(const std::vector<Sent>& stream, const std::string& bytes,
                  std::optional<size_t> cut) {
    splitter_.Reset();
    const size_t end = cut.value_or(bytes.size());
    size_t next = 0;  // the next part of the stream
    size_t piece = 0;
    for (size_t at = 0; at < end;) {
      size_t n = pieces_.empty() ? end : pieces_[piece++ % pieces_.size()];
      n = std::min(n, end - at);
      std::vector<std::string> objects;
      if (!splitter_.Feed(std::string_view(bytes).substr(at, n), objects).ok()) {
        Fault("the splitter refused the stream's bytes");
      }
      at += n;
      for (std::string& text : objects) {
        if (next >= stream.size() || text != stream[next].text) {
          Fault("the splitter gave a part that is not the stream's next: " + text);
        }
        if (!TakePart(stream[next++], std::move(text))) return false;
      }
    }
    return true;
  }

  // What the README says of a part, before the placement takes it.
  enum class Expect { kNothing, kProgress, kNewToken, kNoNewToken };
  using Taken = sp::StreamPlacement::Taken;

  static bool AsSaid(Expect expect, Taken taken) {
    switch (expect) {
      case Expect::kNothing:
        return taken == Taken::kNothing;
      case Expect::kProgress:
        return taken == Taken::kProgress;
      case Expect::kNewToken:
        return taken == Taken::kNewToken;
      case Expect::kNoNewToken:
        return taken != Taken::kNewToken;
    }
    return false;
  }
  static std::string Name(Expect expect) {
    switch (expect) {
      case Expect::kNothing:
        return "no progress";
      case Expect::kProgress:
        return "progress";
      case Expect::kNewToken:
        return "a new token";
      case Expect::kNoNewToken:
        return "no new token";
    }
    return "";
  }
  static std::string Name(Taken taken) {
    return Name(taken == Taken::kNothing    ? Expect::kNothing
                : taken == Taken::kProgress ? Expect::kProgress
                                            : Expect::kNewToken);
  }

  Expect Model(const Sent& s) {
    const Part& p = r_.parts[s.part];
    const bool fresh = !s.token.empty() && seen_.insert(s.token).second;
    const bool first_columns = s.metadata && !columns_;
    columns_ = columns_ || s.metadata;
    if (dropping_) {
      since_ = 0;
      if (s.token == token_) {
        dropping_ = false;
        join_may_fail_ = false;
      }
      return Expect::kNothing;
    }
    if (fresh) {
      token_ = s.token;
      tp_ = s.part;
      completed_ = p.completed;
      vouched_ = completed_;
      since_ = 0;
      unresumable_ = false;
      confirmed_ = true;
      old_ground_ = false;
      return Expect::kNewToken;
    }
    if (resumable_ && !confirmed_ && !s.token.empty() && s.token != token_) {
      // Before its first new token, a token seen before other than its
      // resume token: it went back.
      dropping_ = true;
      old_ground_ = false;
      since_ = 0;
      return Expect::kNothing;
    }
    if (!old_ground_) completed_ = p.completed;
    if (resumable_) {
      since_ += s.text.size();
      if (since_ > hold_back_) {
        if (old_ground_) Fault("the model: a way back past the hold-back bound");
        vouched_ = completed_;
        since_ = 0;
        unresumable_ = true;
      }
      if (!confirmed_) return Expect::kNothing;
    }
    return p.begins_value || first_columns ? Expect::kProgress : Expect::kNoNewToken;
  }

  bool TakePart(const Sent& s, std::string text) {
    const bool join_may_fail = join_may_fail_;
    const Expect expect = Model(s);
    auto taken = placement_->Take(std::move(text));
    if (!taken.ok()) {
      // Only where a stream that went back brings a value to join the one
      // the read stood inside.
      if (!join_may_fail || taken.error().code() != StatusCode::kInternal) {
        Fault("a part of the model was refused: " + taken.error().message());
      }
      placement_->Fail();
      HandOut();
      CheckHandedOut(vouched_, "after a value that went back did not join");
      return false;
    }
    if (!AsSaid(expect, *taken)) {
      Fault("part " + std::to_string(s.part) + " was taken as " + Name(*taken) +
            ", where the README says " + Name(expect));
    }
    HandOut();
    CheckHandedOut(resumable_ ? vouched_ : completed_, "after a part");
    return true;
  }

  // A break: sent again if the README allows it, else the read ends.
  bool Break() {
    const bool may = resumable_ && !unresumable_ && (!token_.empty() || handed_out_ == 0);
    if (placement_->CanResume() != may) {
      Fault(std::string("after a break the read ") + (may ? "could not" : "could") +
            " be sent again");
    }
    if (!may) {
      placement_->Fail();
      HandOut();
      CheckHandedOut(!resumable_ || confirmed_ ? completed_ : vouched_,
                     "after a break it could not resume from");
      return false;
    }
    placement_->Resume();
    since_ = 0;
    dropping_ = false;
    old_ground_ = false;
    join_may_fail_ = false;
    return true;
  }

  std::vector<Sent> NextStream() {
    if (token_.empty()) {
      completed_ = 0;
      return From(0, "from the start");
    }
    confirmed_ = false;
    completed_ = r_.parts[tp_].completed;
    // Back to a point before the resume token's part from which the first
    // token on the way is an older one, the parts before that token within
    // the hold-back bound.
    std::vector<std::pair<size_t, size_t>> backs;  // from, the first token's part
    size_t older = SIZE_MAX, bytes = 0;
    for (size_t k = tp_; k-- > 0;) {
      if (!r_.parts[k].token.empty()) {
        older = k;
        bytes = 0;
      } else {
        bytes += PartText(r_, r_.parts[k], "", k == 0, false).size();
      }
      if (older != SIZE_MAX && bytes <= hold_back_) backs.emplace_back(k, older);
    }
    if (backs.empty() || !gen_.Chance(2)) {
      return From(tp_ + 1, "sent again from its token", gen_.Chance(3) ? tp_ + 1 : SIZE_MAX);
    }
    const auto [from, old] = backs[gen_.Below(backs.size())];
    std::vector<Sent> stream = From(from, "that went back");
    // Tokens never seen on the parts it drops.
    for (Sent& s : stream) {
      if (s.part > old && s.part < tp_ && gen_.Chance(3)) {
        s.token = "x" + std::to_string(++fresh_);
        s.text = PartText(r_, r_.parts[s.part], s.token, s.metadata, false);
      }
    }
    old_ground_ = true;
    join_may_fail_ = r_.parts[tp_].inside_value;
    return stream;
  }

  void End() {
    if (!splitter_.Finish().ok()) Fault("the splitter took a whole stream for one cut short");
    auto finished = placement_->Finish();
    if (!finished.ok()) Fault("a whole stream of the model failed: " + finished.error().message());
    HandOut();
    CheckHandedOut(r_.rows.size(), "at the end");
    if (r_.stats && placement_->row_count_exact() != static_cast<int64_t>(r_.rows.size())) {
      Fault("the row count said was not kept");
    }
  }

  void HandOut() {
    while (placement_->has_ready()) {
      auto row = placement_->TakeRow();
      if (!row.ok()) Fault("a row of the model did not read: " + row.error().message());
      if (handed_out_ >= r_.rows.size()) Fault("more rows were handed out than the result has");
      if (const std::string why = RowDiffers(r_, handed_out_, *row); !why.empty()) {
        Fault("streamed " + why);
      }
      ++handed_out_;
    }
  }

  void CheckHandedOut(size_t want, const char* when) {
    if (handed_out_ != want) {
      Fault(std::to_string(handed_out_) + " rows were handed out " + when + ", not " +
            std::to_string(want));
    }
  }

  const Plan& r_;
  Generator& gen_;
  bool resumable_ = true;
  size_t hold_back_ = 0;
  std::vector<size_t> pieces_;
  std::optional<sp::StreamPlacement> placement_;
  sp::JsonSequenceSplitter splitter_;
  size_t breaks_ = 0;
  size_t handed_out_ = 0;
  size_t fresh_ = 0;
  std::string trace_;

  // The README's account of the read.
  std::set<std::string> seen_;  // every token that came
  bool columns_ = false;
  std::string token_;     // the last new token
  size_t tp_ = 0;         // the part that first carried it
  size_t completed_ = 0;  // rows of the result complete where the read stands
  size_t vouched_ = 0;    // rows a new token or the hold-back bound let out
  size_t since_ = 0;      // bytes since the last new token
  bool unresumable_ = false;
  bool confirmed_ = true;    // no stream sent again since the last new token
  bool old_ground_ = false;  // a stream that went back, before its older token
  bool dropping_ = false;    // from that token up to the resume token's part
  bool join_may_fail_ = false;
};

// The same rows as a whole ResultSet.
void ReadWhole(const Plan& r) {
  std::string rows = "[";
  for (size_t i = 0; i < r.rows.size(); ++i) {
    rows += i > 0 ? ",[" : "[";
    for (size_t c = 0; c < r.rows[i].size(); ++c) {
      rows += (c > 0 ? "," : "") + Text(r.rows[i][c].node);
    }
    rows += "]";
  }
  auto part = sp::ReadResultSet("{\"metadata\":" + r.metadata + ",\"rows\":" + rows + "]}");
  if (!part.ok()) Fault("the whole result set was refused: " + part.error().message());
  sp::ResultSetAssembler assembler;
  sp::RowQueue queue;
  if (!assembler.Add(*std::move(part), queue).ok())
    Fault("the whole result set's rows were refused");
  size_t n = 0;
  while (!queue.empty()) {
    auto row = assembler.TakeRow(queue);
    if (!row.ok()) Fault("a row of the whole result set did not read: " + row.error().message());
    if (n >= r.rows.size()) Fault("the whole result set gave more rows than it has");
    if (const std::string why = RowDiffers(r, n++, *row); !why.empty()) Fault("whole " + why);
  }
  if (n != r.rows.size()) Fault("the whole result set gave fewer rows than it has");
}

}  // namespace

void ReadModelStreams(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Generator gen(in);
  const Plan plan = MakePlan(gen);
  ModelRead(plan, gen).Run();
  ReadWhole(plan);
}
