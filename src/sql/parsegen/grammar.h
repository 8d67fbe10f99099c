// The one way for hand-written code to reach the generated SQL grammar: the
// lexer HalvaneSqlLexer, the parser HalvaneSql with its <Rule>Context nodes,
// HalvaneSqlListener, HalvaneSqlBaseListener and HalvaneSqlVisitor, all in
// namespace halvane::parsegen. Never include the generated headers directly.
//
// The grammar has a token named NULL. While the generated headers are read
// the C macro NULL is switched off and afterwards restored, so the generated
// enumerator HalvaneSql::NULL and the accessors named NULL() cannot be spelled
// in ordinary code: use kTokenNull (grammar_constants.h) and, for the
// accessor, ctx->getToken(kTokenNull, 0). The same is done for ACTION, a
// macro of GoogleMock (in tests use getToken(kTokenAction, 0)).
//
// Ownership: the parser owns every node it builds and the token stream owns
// the tokens, whose texts are read from the character stream; ParseBundle
// (parse_bundle.h) keeps all of them together. Every context derives from
// PooledContext (node_pool.h), the parser from ParserBase (parser_base.h).
#pragma once

#include "antlr4-runtime.h"
#include "sql/parsegen/node_pool.h"
#include "sql/parsegen/parser_base.h"

#pragma push_macro("NULL")
#pragma push_macro("ACTION")
#undef NULL
#undef ACTION
#include "HalvaneSql.h"
#include "HalvaneSqlBaseListener.h"
#include "HalvaneSqlLexer.h"
#include "HalvaneSqlListener.h"
#include "HalvaneSqlVisitor.h"
#pragma pop_macro("ACTION")
#pragma pop_macro("NULL")

#include "sql/parsegen/grammar_constants.h"
