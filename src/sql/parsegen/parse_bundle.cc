#include "sql/parsegen/parse_bundle.h"

namespace halvane::parsegen {

ParseBundle::ParseBundle(std::string_view text)
    : input_(text), stream_(&input_), lexer_(&stream_), tokens_(&lexer_), parser_(&tokens_) {
  lexer_.removeErrorListeners();
  parser_.removeErrorListeners();
}

HalvaneSql::StartContext* ParseBundle::Start() {
  if (root_ == nullptr) root_ = parser_.start();
  return root_;
}

}  // namespace halvane::parsegen
