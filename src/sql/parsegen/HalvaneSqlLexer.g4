// Lexer of the Halvane SQL dialect.
//
// Every statement starts in the default mode, whose only tokens open a
// statement; the opening word pushes the vocabulary of its family (SPANNER for
// queries and DML, DDL for schema statements, DQL for console statements) and
// the family's own semicolon pops it again.
//
// Literals are written in lower case: the character stream lower-cases what
// the lexer looks ahead at, so keywords match in any case while token texts
// keep the case typed. Token numbers follow the order of the rules below and
// are compared against elsewhere: do not reorder.
lexer grammar HalvaneSqlLexer;

// Statement openers.
SELECT: 'select' -> pushMode(SPANNER);
INSERT: 'insert' -> pushMode(SPANNER);
UPDATE: 'update' -> pushMode(SPANNER);
DELETE: 'delete' -> pushMode(SPANNER);
DEFAULT_LPAREN: '(' -> pushMode(SPANNER);
CREATE: 'create' -> pushMode(DDL);
DROP: 'drop' -> pushMode(DDL);
ALTER: 'alter' -> pushMode(DDL);
SHOW: 'show' -> pushMode(DQL);
START: 'start' -> pushMode(DQL);
ABOUT: 'about';
CLEAR: 'clear';
HELP: 'help';
COMMIT: 'commit';
ROLLBACK: 'rollback';
QUIT: 'quit';
EXIT: 'exit';
SEMICOLON: ';';
WHITESPACE: [\t\n\r ]+ -> skip;
SINGLE_LINE_COMMENT: '--' ~[\n\r]* -> channel(HIDDEN);
SINGLE_LINE_COMMENT2: '#' ~[\n\r]* -> channel(HIDDEN);
MULTILINE_COMMENT: '/*' .*? ('*/' | EOF) -> channel(HIDDEN);

// Queries and DML.
mode SPANNER;

SPANNER_SEMICOLON: ';' -> popMode;
SPANNER_SELECT: 'select';
FROM: 'from';
WHERE: 'where';
AS: 'as';
ALL: 'all';
STRUCT: 'struct';
DISTINCT: 'distinct';
GROUP: 'group';
ORDER: 'order';
BY: 'by';
HAVING: 'having';
JOIN: 'join';
HASH: 'hash';
INNER: 'inner';
OUTER: 'outer';
CROSS: 'cross';
FULL: 'full';
LEFT: 'left';
RIGHT: 'right';
ON: 'on';
USING: 'using';
TRUE: 'true';
FALSE: 'false';
UNNEST: 'unnest';
WITH: 'with';
CASE: 'case';
ELSE: 'else';
END: 'end';
WHEN: 'when';
THEN: 'then';
NULL: 'null';
ARRAY: 'array';
INTO: 'into';
LIMIT: 'limit';
UNION: 'union';
INTERSECT: 'intersect';
EXCEPT: 'except';
CAST: 'cast';
INTERVAL: 'interval';
NO: 'no';
ASC: 'asc';
DESC: 'desc';
VALUES: 'values';
SET: 'set';
AND: 'and';
OR: 'or';
LIKE: 'like';
NOT: 'not';
BETWEEN: 'between';
IN: 'in';
IS: 'is';
COMMA: ',';
HINT_START: '@{';
HINT_END: '}';
LPAREN: '(';
RPAREN: ')';
LSQUAREBRACKET: '[';
RSQUAREBRACKET: ']';
STAR: '*';

// Reserved words.
ANY: 'any';
ASSERT_ROWS_MODIFIED: 'assert_rows_modified';
AT: 'at';
COLLATE: 'collate';
CONTAINS: 'contains';
CUBE: 'cube';
CURRENT: 'current';
DEFAULT: 'default';
DEFINE: 'define';
ENUM: 'enum';
ESCAPE: 'escape';
EXCLUDE: 'exclude';
EXISTS: 'exists';
EXTRACT: 'extract';
FETCH: 'fetch';
FOLLOWING: 'following';
FOR: 'for';
GROUPING: 'grouping';
GROUPS: 'groups';
IF: 'if';
IGNORE: 'ignore';
LATERAL: 'lateral';
LOOKUP: 'lookup';
MERGE: 'merge';
NATURAL: 'natural';
NEW: 'new';
NULLS: 'nulls';
OF: 'of';
OVER: 'over';
PARTITION: 'partition';
PRECEDING: 'preceding';
PROTO: 'proto';
RANGE: 'range';
RECURSIVE: 'recursive';
RESPECT: 'respect';
ROLLUP: 'rollup';
ROWS: 'rows';
SOME: 'some';
TABLESAMPLE: 'tablesample';
TO: 'to';
TREAT: 'treat';
UNBOUNDED: 'unbounded';
WINDOW: 'window';
WITHIN: 'within';

// Operators.
LESSTHAN: '<';
GREATERTHAN: '>';
OP_PLUS: '+';
OP_MINUS: '-';
OP_DIVIDE: '/';
OP_BITWISENOT: '~';
OP_BITWISEAND: '&';
OP_BITWISEOR: '|';
OP_BITWISEXOR: '^';
OP_EQUALS: '=';
OP_LESSTHANOREQUALTO: '<=';
OP_GREATERTHANOREQUALTO: '>=';
OP_NOTEQUALTO: '!=' | '<>';
DOT: '.';

// Literals.
INT_LITERAL: '0x' [0-9A-Fa-f]+ | [0-9]+;
FLOAT_LITERAL:
	[0-9]+ '.' ([0-9]+)? ('e' [+\-]? [0-9]+)?
	| [0-9]* '.' [0-9]+ ('e' [+\-]? [0-9]+)?
	| [0-9]+ 'e' [+\-]? [0-9]+;
LONG_STRING_LITERAL:
	[BRbr]? [BRbr]? ('\'\'\'' .*? '\'\'\'' | '"""' .*? '"""');
STRING_LITERAL:
	[BRbr]? [BRbr]? ('\'' (~['] | '\\\'')* '\'' | '"' (~["] | '\\"')* '"');

// Date parts.
NANOSECOND: 'nanosecond';
MICROSECOND: 'microsecond';
MILLISECOND: 'millisecond';
SECOND: 'second';
MINUTE: 'minute';
HOUR: 'hour';
DAY: 'day';
WEEK: 'week';
MONTH: 'month';
QUARTER: 'quarter';
YEAR: 'year';

// Hint keys and values, and OFFSET.
FORCE_JOIN_ORDER: 'force_join_order';
FORCE_INDEX: 'force_index';
BASE_TABLE: '_base_table';
JOIN_TYPE: 'join_type';
HASH_JOIN: 'hash_join';
LOOP_JOIN: 'loop_join';
APPLY_JOIN: 'apply_join';
OFFSET: 'offset';

// Type names.
INT64: 'int64';
FLOAT64: 'float64';
STRING: 'string';
BYTES: 'bytes';
DATE: 'date';
TIMESTAMP: 'timestamp';
BOOL: 'bool';

// Function names and date-part words.
TIMESTAMP_ADD: 'timestamp_add';
TIMESTAMP_SUB: 'timestamp_sub';
DATE_ADD: 'date_add';
DATE_SUB: 'date_sub';
DATE_DIFF: 'date_diff';
DATE_TRUNC: 'date_trunc';
TIME: 'time';
ZONE: 'zone';
DAYOFWEEK: 'dayofweek';
DAYOFYEAR: 'dayofyear';
ISOWEEK: 'isoweek';
ISOYEAR: 'isoyear';

// Names.
IDENT: [A-Z_a-z] [0-9A-Z_a-z]*;
ESCAPED_IDENT: '`' [.0-9A-Z_a-z]+ '`';
PARAMETER: '@' [A-Za-z]+;

SPANNER_WHITESPACE: [\t\n\r ]+ -> skip;
SPANNER_SINGLE_LINE_COMMENT: '--' ~[\n\r]* -> channel(HIDDEN);
SPANNER_SINGLE_LINE_COMMENT2: '#' ~[\n\r]* -> channel(HIDDEN);
SPANNER_MULTILINE_COMMENT: '/*' .*? ('*/' | EOF) -> channel(HIDDEN);

// Schema statements.
mode DDL;

DDL_SEMICOLON: ';' -> popMode;
TABLE: 'table';
PRIMARY: 'primary';
KEY: 'key';
INTERLEAVE: 'interleave';
PARENT: 'parent';
ACTION: 'action';
CASCADE: 'cascade';
INDEX: 'index';
MAX: 'max';
DATABASE: 'database';
UNIQUE: 'unique';
NULL_FILTERED: 'null_filtered';
STORING: 'storing';
ADD: 'add';
COLUMN: 'column';
INSTANCE: 'instance';
DDL_DELETE: 'delete';
DDL_ALTER: 'alter';
DDL_DROP: 'drop';
DDL_SET: 'set';
DDL_IN: 'in';
DDL_ON: 'on';
DDL_NO: 'no';
DDL_NOT: 'not';
DDL_NULL: 'null';
DDL_ASC: 'asc';
DDL_DESC: 'desc';
DDL_COMMA: ',';
DDL_LPAREN: '(';
DDL_RPAREN: ')';
DDL_ARRAY_LBRACKET: '<';
DDL_ARRAY_RBRACKET: '>';
DDL_ARRAY: 'array';
DDL_INT64: 'int64';
DDL_FLOAT64: 'float64';
DDL_STRING: 'string';
DDL_BYTES: 'bytes';
DDL_DATE: 'date';
DDL_TIMESTAMP: 'timestamp';
DDL_BOOL: 'bool';
DDL_INT_LITERAL: '0x' [0-9A-Fa-f]+ | [0-9]+;
DDL_ESCAPED_IDENT: '`' [.0-9A-Z_a-z]+ '`';
DDL_DATABASE_NAME_IDENT: [a-z] [\-0-9_a-z]+ [0-9a-z];
DDL_NAME_IDENT: [A-Za-z] [\-0-9_a-z]+ [0-9A-Z_a-z];
DDL_IDENT: [0-9A-Za-z] [.0-9A-Z_a-z]*;

DDL_WHITESPACE: [\t\n\r ]+ -> skip;
DDL_SINGLE_LINE_COMMENT: '--' ~[\n\r]* -> channel(HIDDEN);
DDL_SINGLE_LINE_COMMENT2: '#' ~[\n\r]* -> channel(HIDDEN);
DDL_MULTILINE_COMMENT: '/*' .*? ('*/' | EOF) -> channel(HIDDEN);

// Console statements.
mode DQL;

DQL_SEMICOLON: ';' -> popMode;
DQL_TABLE: 'table';
DQL_DATABASE: 'database';
TRANSACTION: 'transaction';
TABLES: 'tables';
DATABASES: 'databases';
CONFIG: 'config';
CONFIGS: 'configs';
DQL_INSTANCE: 'instance';
INSTANCES: 'instances';
PROJECT: 'project';
INSTANCECONFIG: 'instanceconfig';
INSTANCECONFIGS: 'instanceconfigs';
STATUS: 'status';
NODES: 'nodes';
DQL_IDENT: [.0-9A-Z_a-z]+;

DQL_WHITESPACE: [\t\n\r ]+ -> skip;
DQL_SINGLE_LINE_COMMENT: '--' ~[\n\r]* -> channel(HIDDEN);
DQL_SINGLE_LINE_COMMENT2: '#' ~[\n\r]* -> channel(HIDDEN);
DQL_MULTILINE_COMMENT: '/*' .*? ('*/' | EOF) -> channel(HIDDEN);
