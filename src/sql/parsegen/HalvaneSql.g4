// Parser of the Halvane SQL dialect.
//
// Rule indexes, alternative order and decision numbers follow this file and
// are compared against by the front end (column_name, table_name and ident by
// number, ident also by name): keep every rule and alternative in its place.
// Where input is ambiguous the first alternative wins and loops go on, which
// makes set-operation chains and condition-less join chains nest to the right.
parser grammar HalvaneSql;

options {
	tokenVocab = HalvaneSqlLexer;
}

// Statements, console statements and DDL.

start: statement_list EOF;

semicolon:
	SEMICOLON
	| SPANNER_SEMICOLON
	| DDL_SEMICOLON
	| DQL_SEMICOLON;

statement_list: statement (semicolon statement)* semicolon?;

statement:
	query_statement
	| insert_statement
	| update_statement
	| create_table_statement
	| create_index_statement
	| create_database_statement
	| alter_table_statement
	| drop_statement
	| delete_statement
	| dql_statement;

dql_statement:
	HELP
	| ABOUT
	| CLEAR
	| START TRANSACTION
	| COMMIT
	| ROLLBACK
	| QUIT
	| EXIT
	| show_statement
	| create_instance_statement;

dql_ident: DQL_IDENT | STATUS | NODES;

show_statement:
	SHOW (
		TABLES
		| CONFIGS
		| STATUS
		| DQL_TABLE dql_ident?
		| CONFIG dql_ident?
	);

create_instance_statement: CREATE INSTANCE ddl_ident;

ddl_ident: DDL_IDENT | DDL_DATABASE_NAME_IDENT | DDL_NAME_IDENT;

create_database_statement: CREATE DATABASE DDL_DATABASE_NAME_IDENT;

create_table_statement:
	CREATE TABLE ddl_ident DDL_LPAREN column_definition_list DDL_RPAREN PRIMARY KEY DDL_LPAREN
		key_part_list DDL_RPAREN (
		DDL_COMMA INTERLEAVE DDL_IN PARENT ddl_ident (
			DDL_ON DDL_DELETE (DDL_NO ACTION | CASCADE)
		)?
	)?;

column_definition_list:
	column_definition (DDL_COMMA column_definition)* DDL_COMMA?;

column_definition:
	(ddl_ident | DDL_ESCAPED_IDENT) column_def_type (DDL_NOT DDL_NULL)?;

column_def_type: scalar_column_def_type | array_column_def_type;

array_column_def_type:
	DDL_ARRAY DDL_ARRAY_LBRACKET scalar_column_def_type DDL_ARRAY_RBRACKET;

scalar_column_def_type:
	DDL_INT64
	| DDL_FLOAT64
	| DDL_BOOL
	| DDL_DATE
	| DDL_TIMESTAMP
	| DDL_STRING DDL_LPAREN (DDL_INT_LITERAL | MAX) DDL_RPAREN
	| DDL_BYTES DDL_LPAREN (DDL_INT_LITERAL | MAX) DDL_RPAREN;

key_part_list: key_part (DDL_COMMA key_part)*;

key_part: (ddl_ident | DDL_ESCAPED_IDENT) (DDL_ASC | DDL_DESC)?;

column_name: path;

drop_statement: DROP (TABLE | INDEX | INSTANCE | DATABASE) ddl_ident;

create_index_statement:
	CREATE UNIQUE? NULL_FILTERED? INDEX ddl_ident DDL_ON ddl_ident DDL_LPAREN key_part_list
		DDL_RPAREN storing_clause? (DDL_COMMA INTERLEAVE DDL_IN ddl_ident)?;

storing_clause:
	STORING DDL_LPAREN ddl_ident (DDL_COMMA ddl_ident)* DDL_RPAREN;

alter_table_statement: ALTER TABLE ddl_ident table_alteration;

table_alteration:
	ADD COLUMN column_definition
	| DDL_ALTER COLUMN column_definition
	| DDL_DROP COLUMN ddl_ident
	| DDL_SET DDL_ON DDL_DELETE (CASCADE | DDL_NO ACTION);

// Queries.

query_statement:
	table_hint_expression? join_hint_expression? query_expression;

query_expression:
	select_ order_by? limit?
	| (DEFAULT_LPAREN | LPAREN) query_expression RPAREN order_by? limit?
	| query_expression set_op query_expression order_by? limit?;

set_op:
	UNION (ALL | DISTINCT)
	| INTERSECT (ALL | DISTINCT)
	| EXCEPT (ALL | DISTINCT);

select_:
	(SELECT | SPANNER_SELECT) (ALL | DISTINCT)? as_struct? select_column_list from? where? group_by?
		having?;

group_by: GROUP BY expression_list;

having: HAVING expression;

order_by_column: expression (ASC | DESC)?;

order_by: ORDER BY order_by_column (COMMA order_by_column)*;

limit: LIMIT INT_LITERAL (OFFSET INT_LITERAL)?;

select_column_list: select_column (COMMA select_column)*;

expression_list: expression (COMMA expression)*;

expression_default: expression | DEFAULT;

expression_default_list:
	expression_default (COMMA expression_default)*;

as_struct: AS STRUCT;

select_column: STAR | path DOT STAR | expression (AS? ident)?;

// Expressions, functions, literals and data types. The operator levels come
// from the order of the alternatives: earlier binds tighter.

expression:
	column_name
	| expression NOT? IN LPAREN select_ RPAREN
	| expression NOT? IN unnest
	| (OP_MINUS | OP_BITWISENOT | OP_PLUS) expression
	| expression (STAR | OP_DIVIDE) expression
	| expression (OP_PLUS | OP_MINUS) expression
	| expression (LESSTHAN LESSTHAN | GREATERTHAN GREATERTHAN) expression
	| expression OP_BITWISEAND expression
	| expression OP_BITWISEXOR expression
	| expression OP_BITWISEOR expression
	| expression (
		LESSTHAN
		| GREATERTHAN
		| OP_EQUALS
		| OP_LESSTHANOREQUALTO
		| OP_GREATERTHANOREQUALTO
		| OP_NOTEQUALTO
	) expression
	| expression NOT? LIKE expression
	| expression NOT? BETWEEN expression AND expression
	| expression NOT? IN LPAREN expression_list? RPAREN
	| expression IS NOT? (TRUE | FALSE | NULL)
	| NOT expression
	| expression AND expression
	| expression OR expression
	| expression LSQUAREBRACKET expression RSQUAREBRACKET
	| conditional
	| LPAREN (expression | select_) RPAREN
	| literal
	| ARRAY LPAREN select_ RPAREN
	| EXISTS LPAREN select_ RPAREN
	| function
	| PARAMETER;

function:
	CAST LPAREN expression AS data_type RPAREN
	| OFFSET LPAREN expression RPAREN
	| (TIMESTAMP_ADD | TIMESTAMP_SUB) LPAREN expression COMMA INTERVAL expression timestamp_date_part
		RPAREN
	| DATE_DIFF LPAREN expression COMMA expression COMMA date_date_part RPAREN
	| DATE_TRUNC LPAREN expression COMMA date_date_part RPAREN
	| (DATE_ADD | DATE_SUB) LPAREN expression COMMA INTERVAL expression date_date_part RPAREN
	| EXTRACT LPAREN date_part FROM expression (AT TIME ZONE string_literal)? RPAREN
	| IF LPAREN expression COMMA expression COMMA expression RPAREN
	| (ident | DATE) LPAREN (| expression_list | STAR) RPAREN;

date_date_part: DAY | WEEK | MONTH | QUARTER | YEAR;

timestamp_date_part:
	NANOSECOND
	| MICROSECOND
	| MILLISECOND
	| SECOND
	| MINUTE
	| HOUR
	| DAY;

date_part:
	NANOSECOND
	| MICROSECOND
	| MILLISECOND
	| SECOND
	| MINUTE
	| HOUR
	| DAY
	| WEEK
	| MONTH
	| QUARTER
	| YEAR
	| DAYOFWEEK
	| DAYOFYEAR
	| ISOWEEK
	| ISOYEAR
	| DATE;

unnest: UNNEST LPAREN expression? RPAREN;

literal:
	NULL
	| TRUE
	| FALSE
	| INT_LITERAL
	| FLOAT_LITERAL
	| DATE string_literal
	| TIMESTAMP string_literal
	| string_literal
	| array_data_type? LSQUAREBRACKET expression_list? RSQUAREBRACKET
	| struct_data_type? LPAREN struct_field_list? RPAREN;

string_literal: STRING_LITERAL | LONG_STRING_LITERAL;

struct_field_list: struct_field (COMMA struct_field)*;

struct_field: expression (AS? ident)?;

struct_type_list: struct_type (COMMA struct_type)*;

struct_type: ident data_type;

data_type_list: data_type (COMMA data_type)*;

data_type: simple_data_type | array_data_type | struct_data_type;

simple_data_type:
	INT64
	| FLOAT64
	| STRING
	| BYTES
	| DATE
	| TIMESTAMP
	| BOOL;

array_data_type: ARRAY (LESSTHAN data_type GREATERTHAN)?;

struct_data_type:
	STRUCT (LESSTHAN (data_type_list | struct_type_list) GREATERTHAN)?;

// FROM clause, joins, hints, names, WHERE and CASE.

from: FROM from_item_list;

from_item_list: from_item (COMMA from_item)*;

from_item:
	table_name table_hint_expression? optional_alias (WITH OFFSET optional_alias)?
	| from_item join_type? join_method? JOIN join_hint_expression? from_item join_condition?
	| LPAREN query_expression RPAREN optional_alias
	| unnest table_hint_expression? optional_alias (WITH OFFSET optional_alias)?;

optional_alias: (AS? table_alias)?;

table_hint_expression:
	HINT_START table_hint_key '=' (ident | BASE_TABLE) HINT_END;

table_hint_key: FORCE_INDEX;

join_hint_expression:
	HINT_START join_hint_keyvalue (COMMA join_hint_keyvalue)* HINT_END;

join_hint_keyvalue:
	'force_join_order' '=' (TRUE | FALSE)
	| 'join_type' '=' ('hash_join' | 'loop_join' | 'apply_join');

join_type:
	INNER
	| CROSS
	| FULL
	| FULL OUTER
	| LEFT
	| LEFT OUTER
	| RIGHT
	| RIGHT OUTER;

join_method: HASH;

join_condition:
	ON expression
	| USING LPAREN short_column_name_list RPAREN;

short_column_name_list:
	short_column_name (COMMA short_column_name)*;

short_column_name: ident;

table_reference: table_name optional_alias;

path: ident (DOT ident)*;

table_name: path;

table_alias: ident;

where: WHERE expression;

conditional: CASE expression? when_then+ (ELSE expression)? END;

when_then: WHEN expression THEN expression;

// DML statements and names.

insert_statement:
	INSERT INTO? table_name LPAREN ident_list RPAREN (
		select_
		| VALUES LPAREN expression_default_list RPAREN (
			COMMA LPAREN expression_default_list RPAREN
		)*
	);

ident_list: ident (COMMA ident)*;

update_item: path OP_EQUALS expression_default;

update_item_list: update_item (COMMA update_item)*;

update_statement:
	UPDATE table_reference SET update_item_list WHERE expression;

delete_statement: DELETE FROM? table_reference WHERE expression;

ident:
	IDENT
	| ESCAPED_IDENT
	| NANOSECOND
	| MICROSECOND
	| MILLISECOND
	| SECOND
	| MINUTE
	| HOUR
	| DAY
	| WEEK
	| MONTH
	| QUARTER
	| YEAR
	| FORCE_JOIN_ORDER
	| FORCE_INDEX
	| BASE_TABLE
	| JOIN_TYPE
	| HASH_JOIN
	| LOOP_JOIN
	| APPLY_JOIN
	| OFFSET
	| INT64
	| FLOAT64
	| STRING
	| BYTES
	| DATE
	| TIMESTAMP
	| BOOL
	| TIMESTAMP_ADD
	| TIMESTAMP_SUB
	| DATE_ADD
	| DATE_SUB
	| DATE_DIFF
	| DATE_TRUNC
	| TIME
	| ZONE
	| DAYOFWEEK
	| DAYOFYEAR
	| ISOWEEK
	| ISOYEAR
	| INSTANCE;
