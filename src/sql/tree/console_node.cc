/*
 * Gives the console statements their canonical text, their structural hashes and the instance-ID
 * length rule. Each GenerateSql writes keywords and then the statement's name or value through the
 * GenerateSqlContext, and each ComputeHash folds the kind's seed with the stored text fields. The
 * SHOW word is looked up by code in the shared ShowRows table, so a show kind prints only if it
 * has a row there.
 */
#include "sql/tree/console_node.h"

#include <span>

#include "common/hash.h"
#include "common/utf8.h"
#include "sql/tree/statement_vocabulary.h"

namespace halvane::sql {
namespace {

// The bounds count characters as CountChars counts them, not bytes, and both ends are allowed.
constexpr size_t kMinInstanceIdLength = 2;
constexpr size_t kMaxInstanceIdLength = 64;

}  // namespace

std::string ShowStatementTypeToString(int type) {
  const std::span<const ShowRow> rows = ShowRows();
  // A code outside the table, including a negative one, gives the empty text.
  if (type < 0 || static_cast<size_t>(type) >= rows.size()) return "";
  return std::string(rows[static_cast<size_t>(type)].word);
}

common::Status CreateInstanceStatement::CheckSyntax(const SqlParserOptions&) {
  // Example: "ab" has 2 characters and passes, while "a" or a 65-character ID is refused.
  const size_t n = common::CountChars(Name);
  if (n < kMinInstanceIdLength || n > kMaxInstanceIdLength) {
    return Errorf("Instance ID must be 2-64 characters long");
  }
  return common::OkStatus();
}

void CreateInstanceStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("create").AddSpace().AddKeyword("instance").AddSpace().AddIdent(Name);
}

uint64_t CreateInstanceStatement::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, common::HashString(Name)});
}

void DropInstanceStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("drop").AddSpace().AddKeyword("instance").AddSpace().AddIdent(Name);
}

uint64_t DropInstanceStatement::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, common::HashString(Name)});
}

void DropDatabaseStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("drop").AddSpace().AddKeyword("database").AddSpace().AddIdent(Name);
}

uint64_t DropDatabaseStatement::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, common::HashString(Name)});
}

void SetStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("set").AddSpace();
  // Any Type other than SetStatementTypeConfig prints the nodes form, for example "set nodes 3"
  // for IntValue 3.
  if (Type != SetStatementTypeConfig) {
    context.AddKeyword("nodes").AddSpace().AddIdent(std::to_string(IntValue));
    return;
  }
  context.AddKeyword(Key).AddSpace();
  // An empty Value marks a numeric setting, so the output is "set k 5" rather than "set k v".
  if (!Value.empty()) {
    context.AddIdent(Value);
  } else {
    context.AddNumber(std::to_string(IntValue));
  }
}

uint64_t SetStatement::ComputeHash(uint64_t seed) const {
  // Type and IntValue are left out, so "set nodes 3" and "set nodes 5" hash alike.
  return common::HashCombine({seed, common::HashString(Key), common::HashString(Value)});
}

void ShowStatement::GenerateSql(GenerateSqlContext& context) const {
  const std::string word = ShowStatementTypeToString(Type);
  // A Type with no row ends the program through Fatal rather than recording an error in the
  // context.
  if (word.empty()) common::Fatal("Don't know how to generate sql for this show statement type");
  context.AddKeyword("show").AddSpace().AddKeyword(word);
  if (!EntityName.empty()) context.AddSpace().AddIdent(EntityName);
}

uint64_t ShowStatement::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, common::HashInt(Type), common::HashString(EntityName)});
}

}  // namespace halvane::sql
