/*
 * Maps each NodeKind to a fixed 64-bit seed through a constexpr table. Compile-time checks require
 * one row per kind, rows in enum order so that row i holds kind i, and pairwise distinct seeds.
 * HashSeed relies on the order check to index the table directly by the enum value. A new kind
 * therefore needs a row at its enum position with an unused seed, or the build fails.
 */
#include "sql/tree/hash_seed_table.h"

#include <array>

namespace halvane::sql {
namespace {

// The kind field is read only by the order check; lookups use the row position.
struct SeedRow {
  NodeKind kind;
  uint64_t seed;
};

// clang-format off
constexpr std::array<SeedRow, 42> kSeeds = {{
    {NodeKind::Path,                    0x3c6ef372fe94f82bULL},
    {NodeKind::SqlStatement,            0xa54ff53a5f1d36f1ULL},
    {NodeKind::CreateInstanceStatement, 0x510e527fade682d1ULL},
    {NodeKind::DropInstanceStatement,   0x9b05688c2b3e6c1fULL},
    {NodeKind::DropDatabaseStatement,   0x1f83d9abfb41bd6bULL},
    {NodeKind::SetStatement,            0x5be0cd19137e2179ULL},
    {NodeKind::ShowStatement,           0xcbbb9d5dc1059ed8ULL},
    {NodeKind::QueryStatement,          0x6bf6ede768f1e465ULL},
    {NodeKind::QueryExpression,         0x204ff31458dcb516ULL},
    {NodeKind::Select,                  0xe46fc0515a9c20b5ULL},
    {NodeKind::SelectColumn,            0x3bbb5711e084bcb4ULL},
    {NodeKind::ExpressionSlice,         0xb6a8e9e3f6976566ULL},
    {NodeKind::From,                    0x3343f1732a88e797ULL},
    {NodeKind::FromItem,                0x96200958700de8fcULL},
    {NodeKind::FromPath,                0x0039c9e1ba8b4ee0ULL},
    {NodeKind::ShortColumnName,         0x4b21e8bb5bb2a646ULL},
    {NodeKind::Join,                    0x85260f31fa27c6bfULL},
    {NodeKind::JoinHintExpression,      0x6f2e2de48c0f59caULL},
    {NodeKind::JoinCondition,           0x030bb872e1d41d83ULL},
    {NodeKind::OrderByColumn,           0xb5e397c7e66f515cULL},
    {NodeKind::Limit,                   0x5ae0aa743e0fd385ULL},
    {NodeKind::Expression,              0x5774b3ebc900c666ULL},
    {NodeKind::Literal,                 0x7ec8a0819bbd1348ULL},
    {NodeKind::StructLiteral,           0x59e473dd729301d6ULL},
    {NodeKind::StructField,             0xffd5ec5165802911ULL},
    {NodeKind::Function,                0x78bc7a3a93da07b3ULL},
    {NodeKind::Conditional,             0x8afa4dfbd8825fd7ULL},
    {NodeKind::WhenThen,                0xe04840acbc2ef05eULL},
    {NodeKind::CreateDatabaseStatement, 0xb744bbbec67f1a9cULL},
    {NodeKind::CreateTableStatement,    0xeb22d4282e35a33aULL},
    {NodeKind::CreateIndexStatement,    0x377c89dab5f4695dULL},
    {NodeKind::AlterTableStatement,     0xc68762cc1487b234ULL},
    {NodeKind::ParsedTableAlteration,   0xb5e09893f582fe92ULL},
    {NodeKind::ParsedColumnDefinition,  0x75eb60edf531e973ULL},
    {NodeKind::DropTableStatement,      0x6a09e667f3bcc908ULL},
    {NodeKind::DropIndexStatement,      0xbb67ae8584caa73bULL},
    {NodeKind::ExpressionDefault,       0x7c977b8ab1068573ULL},
    {NodeKind::InsertStatement,         0x3fe75851dc89ca5fULL},
    {NodeKind::UpdateItem,              0x986c57710528bb7cULL},
    {NodeKind::UpdateStatement,         0xaa51c80f02566385ULL},
    {NodeKind::DeleteStatement,         0x3f1895ec069487dbULL},
    {NodeKind::SimpleTableReference,    0x771eb345e308ba3bULL},
}};
// clang-format on

static_assert(kSeeds.size() == kNodeKindCount, "one seed per node kind");

// Evaluated at compile time by the static_assert below, so a row out of place stops the build
// rather than returning another kind's seed.
constexpr bool RowsInKindOrder() {
  for (size_t i = 0; i < kSeeds.size(); ++i) {
    if (static_cast<size_t>(kSeeds[i].kind) != i) return false;
  }
  return true;
}
static_assert(RowsInKindOrder(), "rows follow the order of NodeKind");

// Compares every pair, which for 42 rows is 861 comparisons, all made during compilation.
constexpr bool SeedsDiffer() {
  for (size_t i = 0; i < kSeeds.size(); ++i) {
    for (size_t j = i + 1; j < kSeeds.size(); ++j) {
      if (kSeeds[i].seed == kSeeds[j].seed) return false;
    }
  }
  return true;
}
static_assert(SeedsDiffer(), "no two node kinds share a seed");

}  // namespace

// Indexes without a range check, so `kind` must be one of the declared enumerators.
uint64_t HashSeed(NodeKind kind) { return kSeeds[static_cast<size_t>(kind)].seed; }

}  // namespace halvane::sql
