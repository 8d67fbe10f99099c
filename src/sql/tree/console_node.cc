#include "sql/tree/console_node.h"

#include <array>
#include <string_view>

#include "common/hash.h"
#include "common/utf8.h"
#include "sql/tree/hash_seed_table.h"

namespace halvane::sql {
namespace {

// clang-format off
constexpr std::array<std::string_view, 13> kShowWords = {
    "projects",         // ShowStatementTypeProjects
    "project",          // ShowStatementTypeProject
    "instances",        // ShowStatementTypeInstances
    "databases",        // ShowStatementTypeDatabases
    "configs",          // ShowStatementTypeConfigs
    "config",           // ShowStatementTypeConfig
    "tables",           // ShowStatementTypeTables
    "instance",         // ShowStatementTypeInstance
    "database",         // ShowStatementTypeDatabase
    "table",            // ShowStatementTypeTable
    "instanceconfigs",  // ShowStatementTypeInstanceConfigs
    "status",           // ShowStatementTypeStatus
    "nodes",            // ShowStatementTypeNodes
};
// clang-format on
static_assert(kShowWords.size() == ShowStatementTypeNodes + 1);

constexpr size_t kMinInstanceIdLength = 2;
constexpr size_t kMaxInstanceIdLength = 64;

}  // namespace

std::string ShowStatementTypeToString(int type) {
  if (type < 0 || type >= static_cast<int>(kShowWords.size())) return "";
  return std::string(kShowWords[type]);
}

common::Status CreateInstanceStatement::CheckSyntax(const SqlParserOptions&) {
  const size_t n = common::CountChars(Name);
  if (n < kMinInstanceIdLength || n > kMaxInstanceIdLength) {
    return Errorf("Instance ID must be 2-64 characters long");
  }
  return common::OkStatus();
}

void CreateInstanceStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("create").AddSpace().AddKeyword("instance").AddSpace().AddIdent(Name);
}

uint64_t CreateInstanceStatement::GetHash() const {
  if (Hash == 0)
    Hash = common::HashCombine(
        {HashSeed(NodeKind::CreateInstanceStatement), common::HashString(Name)});
  return Hash;
}

void DropInstanceStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("drop").AddSpace().AddKeyword("instance").AddSpace().AddIdent(Name);
}

uint64_t DropInstanceStatement::GetHash() const {
  if (Hash == 0)
    Hash =
        common::HashCombine({HashSeed(NodeKind::DropInstanceStatement), common::HashString(Name)});
  return Hash;
}

void DropDatabaseStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("drop").AddSpace().AddKeyword("database").AddSpace().AddIdent(Name);
}

uint64_t DropDatabaseStatement::GetHash() const {
  if (Hash == 0)
    Hash =
        common::HashCombine({HashSeed(NodeKind::DropDatabaseStatement), common::HashString(Name)});
  return Hash;
}

void SetStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("set").AddSpace();
  if (Type != SetStatementTypeConfig) {
    context.AddKeyword("nodes").AddSpace().AddIdent(std::to_string(IntValue));
    return;
  }
  context.AddKeyword(Key).AddSpace();
  if (!Value.empty()) {
    context.AddIdent(Value);
  } else {
    context.AddNumber(std::to_string(IntValue));
  }
}

uint64_t SetStatement::GetHash() const {
  if (Hash == 0) {
    Hash = common::HashCombine(
        {HashSeed(NodeKind::SetStatement), common::HashString(Key), common::HashString(Value)});
  }
  return Hash;
}

void ShowStatement::GenerateSql(GenerateSqlContext& context) const {
  const std::string word = ShowStatementTypeToString(Type);
  if (word.empty()) common::Fatal("Don't know how to generate sql for this show statement type");
  context.AddKeyword("show").AddSpace().AddKeyword(word);
  if (!EntityName.empty()) context.AddSpace().AddIdent(EntityName);
}

uint64_t ShowStatement::GetHash() const {
  if (Hash == 0) {
    Hash = common::HashCombine(
        {HashSeed(NodeKind::ShowStatement), common::HashInt(Type), common::HashString(EntityName)});
  }
  return Hash;
}

}  // namespace halvane::sql
