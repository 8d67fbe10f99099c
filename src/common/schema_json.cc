// Decoder of the schema JSON wire form and its conversion into the schema
// model. The decoder is one template over the two nlohmann DOM kinds, since
// only ordered_json keeps document order.
#include "common/schema_json.h"

#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/format.h"
#include "common/json_reader.h"
#include "common/utf8.h"

namespace halvane::common {
namespace {

// Types nest through "array_type" and "struct_types"; later stages copy, hash
// and print types recursively, so a reply may not nest them without bound.
constexpr int kMaxTypeDepth = 100;
// Parsing and freeing a document do not recurse, and the decoder bounds the
// nesting of types itself, so the text's nesting is not bounded here.
constexpr int kMaxTextDepth = std::numeric_limits<int>::max();

// Keys listed by the wire form are lower-case ASCII, so an ASCII key needs no
// full fold; others take the program's simple lower-case fold.
bool KeyFoldEquals(std::string_view candidate, std::string_view key) {
  // The candidate is scanned first because only an all-ASCII candidate can take the byte-wise path
  // below; a candidate with any byte of 0x80 or above goes to EqualFold instead.
  bool ascii = true;
  for (unsigned char c : candidate) ascii = ascii && c < 0x80;
  if (!ascii) return EqualFold(candidate, key);
  // Folding A to Z into a to z changes no byte count, so unequal lengths can never match; "Name"
  // and "name" both have 4 bytes and compare equal once 'N' is folded.
  if (candidate.size() != key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = candidate[i];
    // Only the candidate is folded and the key is compared as given, so a key passed in has to be
    // lower-case already to match anything here.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != key[i]) return false;
  }
  return true;
}

// The member for `key`: the exact key, else the last key that folds equal.
template <typename J>
const J* FindMember(const J& object, std::string_view key) {
  // An exact match returns at once, before any fold scan, so in {"NAME":1,"name":2} the "name"
  // member is taken whatever the order.
  if (auto it = object.find(std::string(key)); it != object.end()) return &*it;
  const J* found = nullptr;
  // The loop does not stop at the first match; each later match overwrites found, so in
  // ordered_json {"Name":"a","NAME":"b"} gives "b". No match leaves null, which Field treats as an
  // absent member.
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (KeyFoldEquals(it.key(), key)) found = &it.value();
  }
  return found;
}

// Tells List what to do with a JSON null entry: kSkip drops it, so the vector is shorter than the
// array, and kKeep hands it to the reader.
enum class NullEntries { kSkip, kKeep };

template <typename J>
class Decoder {
 public:
  // The output is reset first so that neither a null document nor a failed decode keeps values
  // from an earlier record. Fields are read in a fixed order and the first error returns, leaving
  // out partly filled.
  Status ReadDatabaseSchema(const J& v, ServerDatabaseSchema& out) {
    out = ServerDatabaseSchema();
    if (v.is_null()) return OkStatus();
    if (!v.is_object()) return Mismatch(v, "an object");
    HV_RETURN_IF_ERROR(Field(v, "name", out.Name, &Decoder::ReadString));
    HV_RETURN_IF_ERROR(Field(v, "default_schemata", out.DefaultSchemata, &Decoder::ReadSchemata));
    return Field(v, "information_schemata", out.InformationSchemata, &Decoder::ReadSchemata);
  }

 private:
  // A pointer to a member reader; Field and List call it through this->*, so one helper serves
  // every record type.
  template <typename T>
  using Reader = Status (Decoder::*)(const J&, T&);

  // Appends one step to the path in messages for the life of the scope.
  class PathStep {
   public:
    // The length before the append is saved so that nested steps unwind in reverse order and a
    // message names the member being read, for example "schema.default_schemata.tables[2].name".
    PathStep(std::string& path, std::string_view step) : path_(path), size_(path.size()) {
      path_ += step;
    }
    ~PathStep() { path_.resize(size_); }
    PathStep(const PathStep&) = delete;
    PathStep& operator=(const PathStep&) = delete;

   private:
    std::string& path_;
    size_t size_;
  };

  // A float-valued number gets its own wording instead of type_name's "number", so "5.0" given for
  // an integer reads as a number with a fraction and not as the right type.
  Error Mismatch(const J& v, std::string_view expected) const {
    std::string_view got = v.is_number_float() ? "a number with a fraction or exponent"
                                               : std::string_view(v.type_name());
    return Error::InvalidArgument(
        Format("schema JSON: {}: expected {}, got {}", path_, expected, got));
  }

  template <typename T>
  Status Field(const J& object, std::string_view key, T& out, Reader<T> read) {
    // An absent member returns Ok and leaves out as it is, so it keeps the default from the
    // record's initializers.
    const J* v = FindMember(object, key);
    if (v == nullptr) return OkStatus();
    // The step uses the listed key, so an error names the listed spelling even when a fold-equal
    // key such as "NAME" was matched.
    PathStep step(path_, Format(".{}", key));
    return (this->*read)(*v, out);
  }

  template <typename T>
  Status List(const J& v, std::vector<T>& out, Reader<T> read, NullEntries nulls) {
    // Clearing first means a null list decodes empty and no entries from before are kept.
    out.clear();
    if (v.is_null()) return OkStatus();
    if (!v.is_array()) return Mismatch(v, "an array");
    // The whole array size is reserved even when null entries will be skipped.
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      const J& entry = v[i];
      if (entry.is_null() && nulls == NullEntries::kSkip) continue;
      // The index is the entry's position in the document, counting skipped nulls, so "[3]" names
      // the fourth element of the array.
      PathStep step(path_, Format("[{}]", i));
      // Each item starts default-constructed; a reader that returns early on null leaves it at
      // those defaults.
      T item;
      HV_RETURN_IF_ERROR((this->*read)(entry, item));
      out.push_back(std::move(item));
    }
    return OkStatus();
  }

  // -- Scalars ---------------------------------------------------------------

  Status ReadString(const J& v, std::string& out) {
    // Null gives the zero value; anything else goes through Scalar, which fails on a JSON type
    // other than the one expected.
    if (v.is_null()) {
      out.clear();
      return OkStatus();
    }
    return Scalar(v, out, "a string");
  }

  Status ReadBool(const J& v, bool& out) {
    if (v.is_null()) {
      out = false;
      return OkStatus();
    }
    return Scalar(v, out, "a boolean");
  }

  Status ReadInt64(const J& v, int64_t& out) {
    if (v.is_null()) {
      out = 0;
      return OkStatus();
    }
    return Scalar(v, out, "an integer");
  }

  template <typename T>
  Status Scalar(const J& v, T& out, std::string_view expected) {
    // Only an out-of-range fault gets its own message; every other fault is reported as a type
    // mismatch with the expected wording.
    switch (ReadJsonValue(v, out)) {
      case JsonFault::kNone:
        return OkStatus();
      case JsonFault::kOutOfRange:
        return Error::InvalidArgument(
            Format("schema JSON: {}: integer out of the signed 64-bit range", path_));
      default:
        return Mismatch(v, expected);
    }
  }

  // -- Records ---------------------------------------------------------------

  Status ReadSchemata(const J& v, std::optional<ServerSchemata>& out) {
    // A null value leaves the optional empty, which is distinct from an object with no tables;
    // emplace runs only after the object check passes.
    out.reset();
    if (v.is_null()) return OkStatus();
    if (!v.is_object()) return Mismatch(v, "an object");
    out.emplace();
    return Field(v, "tables", out->Tables, &Decoder::ReadTables);
  }

  Status ReadTables(const J& v, std::vector<ServerTableSchema>& out) {
    // List skips null entries before this reader runs, so ReadTable never receives null; the same
    // holds for columns, key parts and indexes.
    return List(v, out, &Decoder::ReadTable, NullEntries::kSkip);
  }

  Status ReadTable(const J& v, ServerTableSchema& out) {
    if (!v.is_object()) return Mismatch(v, "an object");
    HV_RETURN_IF_ERROR(Field(v, "name", out.Name, &Decoder::ReadString));
    HV_RETURN_IF_ERROR(Field(v, "columns", out.Columns, &Decoder::ReadColumns));
    HV_RETURN_IF_ERROR(Field(v, "primary_key", out.PrimaryKey, &Decoder::ReadKeyParts));
    HV_RETURN_IF_ERROR(Field(v, "interleave_name", out.InterleaveName, &Decoder::ReadString));
    HV_RETURN_IF_ERROR(Field(v, "interleave_on_delete_cascade", out.InterleaveOnDeleteCascade,
                             &Decoder::ReadBool));
    return Field(v, "secondary_indices", out.SecondaryIndices, &Decoder::ReadIndexes);
  }

  Status ReadColumns(const J& v, std::vector<ServerColumnDefinition>& out) {
    return List(v, out, &Decoder::ReadColumn, NullEntries::kSkip);
  }

  Status ReadColumn(const J& v, ServerColumnDefinition& out) {
    if (!v.is_object()) return Mismatch(v, "an object");
    HV_RETURN_IF_ERROR(Field(v, "name", out.Name, &Decoder::ReadString));
    HV_RETURN_IF_ERROR(Field(v, "data_type", out.DataType, &Decoder::ReadDataType));
    return Field(v, "not_null", out.NotNull, &Decoder::ReadBool);
  }

  Status ReadKeyParts(const J& v, std::vector<ServerKeyPart>& out) {
    return List(v, out, &Decoder::ReadKeyPart, NullEntries::kSkip);
  }

  Status ReadKeyPart(const J& v, ServerKeyPart& out) {
    if (!v.is_object()) return Mismatch(v, "an object");
    HV_RETURN_IF_ERROR(Field(v, "column_name", out.ColumnName, &Decoder::ReadString));
    return Field(v, "direction_desc", out.DirectionDesc, &Decoder::ReadBool);
  }

  Status ReadIndexes(const J& v, std::vector<ServerIndexSchema>& out) {
    return List(v, out, &Decoder::ReadIndex, NullEntries::kSkip);
  }

  Status ReadIndex(const J& v, ServerIndexSchema& out) {
    if (!v.is_object()) return Mismatch(v, "an object");
    HV_RETURN_IF_ERROR(Field(v, "name", out.Name, &Decoder::ReadString));
    HV_RETURN_IF_ERROR(Field(v, "table_name", out.TableName, &Decoder::ReadString));
    HV_RETURN_IF_ERROR(Field(v, "unique", out.Unique, &Decoder::ReadBool));
    HV_RETURN_IF_ERROR(Field(v, "null_filtered", out.NullFiltered, &Decoder::ReadBool));
    HV_RETURN_IF_ERROR(Field(v, "keys", out.Keys, &Decoder::ReadKeyParts));
    HV_RETURN_IF_ERROR(Field(v, "storing", out.Storing, &Decoder::ReadStrings));
    return Field(v, "interleave", out.Interleave, &Decoder::ReadString);
  }

  // A null name in "storing" would name no column, so it is skipped like
  // every other null list entry.
  Status ReadStrings(const J& v, std::vector<std::string>& out) {
    return List(v, out, &Decoder::ReadString, NullEntries::kSkip);
  }

  Status ReadDataType(const J& v, ServerDataTypePtr& out) {
    out.reset();
    if (v.is_null()) return OkStatus();
    if (!v.is_object()) return Mismatch(v, "an object");
    // type_depth_ counts the ReadDataType calls open on the stack. A chain of 100 nested
    // array_type objects decodes, since the 100th sees depth 99; the 101st sees 100 and fails.
    if (type_depth_ >= kMaxTypeDepth) {
      return Error::InvalidArgument(Format(
          "schema JSON: {}: data types nest more than {} levels deep", path_, kMaxTypeDepth));
    }
    ++type_depth_;
    auto t = std::make_shared<ServerDataType>();
    // The status is held rather than returned at once so that the depth is decremented on error as
    // well as on success.
    Status s = ReadDataTypeMembers(v, *t);
    --type_depth_;
    HV_RETURN_IF_ERROR(std::move(s));
    // out is set only on success, so a type that fails to decode leaves it null, as it was reset
    // above.
    out = std::move(t);
    return OkStatus();
  }

  Status ReadDataTypeMembers(const J& v, ServerDataType& out) {
    HV_RETURN_IF_ERROR(Field(v, "base_type", out.BaseType, &Decoder::ReadInt64));
    HV_RETURN_IF_ERROR(Field(v, "array_type", out.ArrayType, &Decoder::ReadDataType));
    HV_RETURN_IF_ERROR(Field(v, "length_max", out.LengthMax, &Decoder::ReadBool));
    HV_RETURN_IF_ERROR(Field(v, "length", out.Length, &Decoder::ReadInt64));
    return Field(v, "struct_types", out.StructTypes, &Decoder::ReadStructTypes);
  }

  // A null field entry stays in place as a field with no name and no type,
  // so the struct keeps its number of fields.
  Status ReadStructTypes(const J& v, std::vector<ServerStructType>& out) {
    // Null entries are kept here and reach ReadStructType, which gives them default values.
    return List(v, out, &Decoder::ReadStructType, NullEntries::kKeep);
  }

  Status ReadStructType(const J& v, ServerStructType& out) {
    // A null entry leaves out with an empty Name and a null Type.
    if (v.is_null()) return OkStatus();
    if (!v.is_object()) return Mismatch(v, "an object");
    HV_RETURN_IF_ERROR(Field(v, "name", out.Name, &Decoder::ReadString));
    return Field(v, "type", out.Type, &Decoder::ReadDataType);
  }

  // The root of every message path; each PathStep restores it when its scope ends.
  std::string path_ = "schema";
  // Shared by all nested ReadDataType calls of one decode.
  int type_depth_ = 0;
};

template <typename J>
Result<ServerDatabaseSchema> Decode(const J& schema) {
  ServerDatabaseSchema out;
  Decoder<J> decoder;
  HV_RETURN_IF_ERROR(decoder.ReadDatabaseSchema(schema, out));
  return out;
}

// An absent type converts to null; otherwise the conversion recurses through array and struct
// types.
DataTypePtr ConvertDataType(const ServerDataTypePtr& t) { return t ? t->ToCommonType() : nullptr; }

SchemataPtr ConvertSchemata(const std::optional<ServerSchemata>& s) {
  // An empty optional converts to a null SchemataPtr.
  return s ? s->ToCommonType() : nullptr;
}

}  // namespace

StructTypePtr ServerStructType::ToCommonType() const {
  auto out = std::make_shared<common::StructType>();
  out->Name = Name;
  out->Type = ConvertDataType(Type);
  return out;
}

DataTypePtr ServerDataType::ToCommonType() const {
  // BaseType is cast to the enum as it comes, including codes that name no type.
  auto out = std::make_shared<common::DataType>(static_cast<BaseDataType>(BaseType));
  out->ArrayType = ConvertDataType(ArrayType);
  out->LengthMax = LengthMax;
  out->Length = Length;
  out->StructTypes.reserve(StructTypes.size());
  // Fields convert in their order, including null entries that were kept, which become fields with
  // an empty name and a null type.
  for (const auto& field : StructTypes) out->StructTypes.push_back(field.ToCommonType());
  return out;
}

KeyPartPtr ServerKeyPart::ToCommonType() const {
  auto out = std::make_shared<KeyPart>();
  out->ColumnName = ColumnName;
  out->DirectionDesc = DirectionDesc;
  return out;
}

ColumnDefinitionPtr ServerColumnDefinition::ToCommonType() const {
  auto out = std::make_shared<ColumnDefinition>();
  out->Name = Name;
  out->DataType = ConvertDataType(DataType);
  out->NotNull = NotNull;
  return out;
}

IndexSchemaPtr ServerIndexSchema::ToCommonType() const {
  auto out = std::make_shared<IndexSchema>();
  out->Name = Name;
  out->TableName = TableName;
  out->Unique = Unique;
  out->NullFiltered = NullFiltered;
  for (const auto& key : Keys) out->Keys.push_back(key.ToCommonType());
  out->Storing = Storing;
  out->Interleave = Interleave;
  return out;
}

TableSchemaPtr ServerTableSchema::ToCommonType() const {
  auto out = std::make_shared<TableSchema>();
  out->Name = Name;
  for (const auto& column : Columns) out->Columns.push_back(column.ToCommonType());
  for (const auto& key : PrimaryKey) out->PrimaryKey.push_back(key.ToCommonType());
  out->InterleaveName = InterleaveName;
  out->InterleaveOnDeleteCascade = InterleaveOnDeleteCascade;
  for (const auto& index : SecondaryIndices) out->SecondaryIndices.push_back(index.ToCommonType());
  return out;
}

SchemataPtr ServerSchemata::ToCommonType() const {
  auto out = NewSchemata();
  for (const auto& table : Tables) out->Tables.push_back(table.ToCommonType());
  return out;
}

DatabaseSchemaPtr ServerDatabaseSchema::ToCommonType() const {
  auto out = std::make_shared<common::DatabaseSchema>();
  out->Name = Name;
  out->DefaultSchemata = ConvertSchemata(DefaultSchemata);
  out->InformationSchemata = ConvertSchemata(InformationSchemata);
  return out;
}

Result<ServerDatabaseSchema> ServerDatabaseSchemaFromJson(const nlohmann::json& schema) {
  return Decode(schema);
}

Result<ServerDatabaseSchema> ServerDatabaseSchemaFromJson(const nlohmann::ordered_json& schema) {
  return Decode(schema);
}

Result<ServerDatabaseSchema> ServerDatabaseSchemaFromText(std::string_view text) {
  // ParseOrderedJson keeps document order, so for text the last fold-equal key in the document
  // wins. The parser's own error detail is dropped for a fixed message.
  auto parsed = ParseOrderedJson(text, kMaxTextDepth);
  if (!parsed.ok()) return Error::InvalidArgument("schema JSON: not valid JSON");
  return Decode(*parsed);
}

}  // namespace halvane::common
