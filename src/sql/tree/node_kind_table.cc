/*
 * Maps each NodeKind to a display name and a 64-bit hash seed through one constant table indexed
 * by the kind's numeric value. Three compile-time checks guard that indexing: the table must have
 * exactly kNodeKindCount rows, row i must hold the kind whose value is i, and no two rows may
 * share a seed. HashSeed and NodeKindName then read a row directly, with no search. A new kind
 * needs its own row at the matching position and a seed not used elsewhere, or the build stops.
 */
#include <array>

#include "sql/tree/node_kind.h"

namespace halvane::sql {
namespace {

// One table row. The kind is stored only so that RowsInKindOrder can compare it with the row's
// position; lookups never read it.
struct KindRow {
  NodeKind kind;
  std::string_view name;
  uint64_t seed;
};

// clang-format off
constexpr std::array<KindRow, 47> kKinds = {{
    {NodeKind::Path,                    "Path",                    0x3c6ef372fe94f82bULL},
    {NodeKind::SqlStatement,            "SqlStatement",            0xa54ff53a5f1d36f1ULL},
    {NodeKind::CreateInstanceStatement, "CreateInstanceStatement", 0x510e527fade682d1ULL},
    {NodeKind::DropInstanceStatement,   "DropInstanceStatement",   0x9b05688c2b3e6c1fULL},
    {NodeKind::DropDatabaseStatement,   "DropDatabaseStatement",   0x1f83d9abfb41bd6bULL},
    {NodeKind::SetStatement,            "SetStatement",            0x5be0cd19137e2179ULL},
    {NodeKind::ShowStatement,           "ShowStatement",           0xcbbb9d5dc1059ed8ULL},
    {NodeKind::QueryStatement,          "QueryStatement",          0x6bf6ede768f1e465ULL},
    {NodeKind::QueryExpression,         "QueryExpression",         0x204ff31458dcb516ULL},
    {NodeKind::Select,                  "Select",                  0xe46fc0515a9c20b5ULL},
    {NodeKind::SelectColumn,            "SelectColumn",            0x3bbb5711e084bcb4ULL},
    {NodeKind::ExpressionSlice,         "ExpressionSlice",         0xb6a8e9e3f6976566ULL},
    {NodeKind::From,                    "From",                    0x3343f1732a88e797ULL},
    {NodeKind::FromItem,                "FromItem",                0x96200958700de8fcULL},
    {NodeKind::FromPath,                "FromPath",                0x0039c9e1ba8b4ee0ULL},
    {NodeKind::WithOffset,              "WithOffset",              0x2f8b5c4e91a7d3b6ULL},
    {NodeKind::ShortColumnName,         "ShortColumnName",         0x4b21e8bb5bb2a646ULL},
    {NodeKind::Join,                    "Join",                    0x85260f31fa27c6bfULL},
    {NodeKind::JoinHintExpression,      "JoinHintExpression",      0x6f2e2de48c0f59caULL},
    {NodeKind::JoinCondition,           "JoinCondition",           0x030bb872e1d41d83ULL},
    {NodeKind::OrderByColumn,           "OrderByColumn",           0xb5e397c7e66f515cULL},
    {NodeKind::Limit,                   "Limit",                   0x5ae0aa743e0fd385ULL},
    {NodeKind::Expression,              "Expression",              0x5774b3ebc900c666ULL},
    {NodeKind::Literal,                 "Literal",                 0x7ec8a0819bbd1348ULL},
    {NodeKind::FloatLiteral,            "FloatLiteral",            0x428a2f98d728ae22ULL},
    {NodeKind::DateLiteral,             "DateLiteral",             0x7137449123ef65cdULL},
    {NodeKind::TimestampLiteral,        "TimestampLiteral",        0xb5c0fbcfec4d3b2fULL},
    {NodeKind::StringLiteral,           "StringLiteral",           0xe9b5dba58189dbbcULL},
    {NodeKind::StructLiteral,           "StructLiteral",           0x59e473dd729301d6ULL},
    {NodeKind::StructField,             "StructField",             0xffd5ec5165802911ULL},
    {NodeKind::Function,                "Function",                0x78bc7a3a93da07b3ULL},
    {NodeKind::Conditional,             "Conditional",             0x8afa4dfbd8825fd7ULL},
    {NodeKind::WhenThen,                "WhenThen",                0xe04840acbc2ef05eULL},
    {NodeKind::CreateDatabaseStatement, "CreateDatabaseStatement", 0xb744bbbec67f1a9cULL},
    {NodeKind::CreateTableStatement,    "CreateTableStatement",    0xeb22d4282e35a33aULL},
    {NodeKind::CreateIndexStatement,    "CreateIndexStatement",    0x377c89dab5f4695dULL},
    {NodeKind::AlterTableStatement,     "AlterTableStatement",     0xc68762cc1487b234ULL},
    {NodeKind::ParsedTableAlteration,   "ParsedTableAlteration",   0xb5e09893f582fe92ULL},
    {NodeKind::ParsedColumnDefinition,  "ParsedColumnDefinition",  0x75eb60edf531e973ULL},
    {NodeKind::DropTableStatement,      "DropTableStatement",      0x6a09e667f3bcc908ULL},
    {NodeKind::DropIndexStatement,      "DropIndexStatement",      0xbb67ae8584caa73bULL},
    {NodeKind::ExpressionDefault,       "ExpressionDefault",       0x7c977b8ab1068573ULL},
    {NodeKind::InsertStatement,         "InsertStatement",         0x3fe75851dc89ca5fULL},
    {NodeKind::UpdateItem,              "UpdateItem",              0x986c57710528bb7cULL},
    {NodeKind::UpdateStatement,         "UpdateStatement",         0xaa51c80f02566385ULL},
    {NodeKind::DeleteStatement,         "DeleteStatement",         0x3f1895ec069487dbULL},
    {NodeKind::SimpleTableReference,    "SimpleTableReference",    0x771eb345e308ba3bULL},
}};
// clang-format on

static_assert(kKinds.size() == kNodeKindCount, "one row per node kind");

// Holds only if every row sits at the index equal to its kind's value. The Path row at index 0
// passes only if NodeKind::Path converts to 0. A reordered enum or a row inserted out of place
// fails the build here.
constexpr bool RowsInKindOrder() {
  for (size_t i = 0; i < kKinds.size(); ++i) {
    if (static_cast<size_t>(kKinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(RowsInKindOrder(), "rows follow the order of NodeKind");

// Compares every pair of rows once, which is 47 * 46 / 2 = 1081 comparisons, all at compile time.
// A repeated seed fails the build rather than letting two kinds share one seed.
constexpr bool SeedsDiffer() {
  for (size_t i = 0; i < kKinds.size(); ++i) {
    for (size_t j = i + 1; j < kKinds.size(); ++j) {
      if (kKinds[i].seed == kKinds[j].seed) return false;
    }
  }
  return true;
}
static_assert(SeedsDiffer(), "no two node kinds share a seed");

}  // namespace

// Uses the kind's value directly as the row index, which is sound only because of the order check
// above. `kind` must be one of the declared NodeKind values.
uint64_t HashSeed(NodeKind kind) { return kKinds[static_cast<size_t>(kind)].seed; }

// The same direct row lookup as HashSeed, returning the name column instead of the seed.
std::string_view NodeKindName(NodeKind kind) { return kKinds[static_cast<size_t>(kind)].name; }

}  // namespace halvane::sql
