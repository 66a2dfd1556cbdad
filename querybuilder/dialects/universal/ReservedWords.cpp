/*
 * Answers whether a name is a reserved word on a given server, and how many distinct words that
 * server reserves. The words sit in constant tables, and one selector maps a server to the tables
 * that apply to it, so both public functions work from the same choice. The lookup folds the name
 * to lower case and searches those tables one after another until one has it; the count merges
 * them and drops repeats. Nothing is cached or changed between calls. The search depends on the
 * tables being in lower case and sorted by character code, which nothing here checks at run time.
 */
#include "querybuilder/dialects/universal/ReservedWords.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace orvex {

namespace {

// The words each server refuses as a plain name, lower-cased and sorted. The standard's list is
// the ground of the servers that reserve its words besides their own.
// 234 words.
constexpr std::u16string_view kSql[] = {
    u"absolute", u"action", u"ada", u"add", u"all", u"allocate", u"alter", u"and", u"any", u"are", u"as", u"asc",
    u"assertion", u"at", u"authorization", u"avg", u"begin", u"between", u"bit", u"bit_length", u"both", u"by",
    u"cascade", u"cascaded", u"case", u"cast", u"catalog", u"char", u"char_length", u"character",
    u"character_length", u"check", u"close", u"coalesce", u"collate", u"collation", u"column", u"commit",
    u"connect", u"connection", u"constraint", u"constraints", u"continue", u"convert", u"corresponding", u"count",
    u"create", u"cross", u"current", u"current_date", u"current_time", u"current_timestamp", u"current_user",
    u"cursor", u"date", u"day", u"deallocate", u"dec", u"decimal", u"declare", u"default", u"deferrable",
    u"deferred", u"delete", u"desc", u"describe", u"descriptor", u"diagnostics", u"disconnect", u"distinct",
    u"domain", u"double", u"drop", u"else", u"end", u"escape", u"except", u"exception", u"exec", u"execute",
    u"exists", u"external", u"extract", u"false", u"fetch", u"first", u"float", u"for", u"foreign", u"fortran",
    u"found", u"from", u"full", u"get", u"global", u"go", u"goto", u"grant", u"group", u"having", u"hour",
    u"identity", u"immediate", u"in", u"include", u"index", u"indicator", u"initially", u"inner", u"input",
    u"insensitive", u"insert", u"int", u"integer", u"intersect", u"interval", u"into", u"is", u"isolation", u"join",
    u"key", u"language", u"last", u"leading", u"left", u"level", u"like", u"local", u"lower", u"match", u"max",
    u"min", u"minute", u"module", u"month", u"names", u"national", u"natural", u"nchar", u"next", u"no", u"none",
    u"not", u"null", u"nullif", u"numeric", u"octet_length", u"of", u"on", u"only", u"open", u"option", u"or",
    u"order", u"outer", u"output", u"overlaps", u"pad", u"partial", u"pascal", u"position", u"precision",
    u"prepare", u"preserve", u"primary", u"prior", u"privileges", u"procedure", u"public", u"read", u"real",
    u"references", u"relative", u"restrict", u"revoke", u"right", u"rollback", u"rows", u"schema", u"scroll",
    u"second", u"section", u"select", u"session", u"session_user", u"set", u"size", u"smallint", u"some", u"space",
    u"sql", u"sqlca", u"sqlcode", u"sqlerror", u"sqlstate", u"sqlwarning", u"substring", u"sum", u"system_user",
    u"table", u"temporary", u"then", u"time", u"timestamp", u"timezone_hour", u"timezone_minute", u"to",
    u"trailing", u"transaction", u"translate", u"translation", u"trim", u"true", u"union", u"unique", u"unknown",
    u"update", u"upper", u"usage", u"user", u"using", u"value", u"values", u"varchar", u"varying", u"view", u"when",
    u"whenever", u"where", u"with", u"work", u"write", u"year", u"zone",
};

// 182 words.
constexpr std::u16string_view kMSSQL[] = {
    u"add", u"all", u"alter", u"and", u"any", u"as", u"asc", u"authorization", u"backup", u"begin", u"between",
    u"break", u"browse", u"bulk", u"by", u"cascade", u"case", u"check", u"checkpoint", u"close", u"clustered",
    u"coalesce", u"collate", u"column", u"commit", u"compute", u"constraint", u"contains", u"containstable",
    u"continue", u"convert", u"create", u"cross", u"current", u"current_date", u"current_time",
    u"current_timestamp", u"current_user", u"cursor", u"database", u"dbcc", u"deallocate", u"declare", u"default",
    u"delete", u"deny", u"desc", u"disk", u"distinct", u"distributed", u"double", u"drop", u"dump", u"else", u"end",
    u"errlvl", u"escape", u"except", u"exec", u"execute", u"exists", u"exit", u"external", u"fetch", u"file",
    u"fillfactor", u"for", u"foreign", u"freetext", u"freetexttable", u"from", u"full", u"function", u"goto",
    u"grant", u"group", u"having", u"holdlock", u"identity", u"identity_insert", u"identitycol", u"if", u"in",
    u"index", u"inner", u"insert", u"intersect", u"into", u"is", u"join", u"key", u"kill", u"left", u"like",
    u"lineno", u"load", u"merge", u"national", u"nocheck", u"nonclustered", u"not", u"null", u"nullif", u"of",
    u"off", u"offsets", u"on", u"open", u"opendatasource", u"openquery", u"openrowset", u"openxml", u"option",
    u"or", u"order", u"outer", u"over", u"percent", u"pivot", u"plan", u"precision", u"primary", u"print", u"proc",
    u"procedure", u"public", u"raiserror", u"read", u"readtext", u"reconfigure", u"references", u"replication",
    u"restore", u"restrict", u"return", u"revert", u"revoke", u"right", u"rollback", u"rowcount", u"rowguidcol",
    u"rule", u"save", u"schema", u"securityaudit", u"select", u"session_user", u"set", u"setuser", u"shutdown",
    u"some", u"statistics", u"system_user", u"table", u"tablesample", u"textsize", u"then", u"to", u"top", u"tran",
    u"transaction", u"trigger", u"truncate", u"try_convert", u"tsequal", u"union", u"unique", u"unpivot", u"update",
    u"updatetext", u"use", u"user", u"values", u"varying", u"view", u"waitfor", u"when", u"where", u"while",
    u"with", u"within", u"writetext",
};

// 49 words.
constexpr std::u16string_view kAccess[] = {
    u"alphanumeric", u"autoincrement", u"binary", u"byte", u"counter", u"currency", u"database", u"datetime",
    u"disallow", u"distinctrow", u"eqv", u"float4", u"float8", u"general", u"guid", u"ieeedouble", u"ieeesingle",
    u"ignore", u"imp", u"int1", u"int2", u"int4", u"integer1", u"integer2", u"integer4", u"logical", u"logical1",
    u"long", u"longbinary", u"longchar", u"longtext", u"memo", u"mod", u"money", u"number", u"oleobject",
    u"owneraccess", u"parameters", u"percent", u"pivot", u"single", u"string", u"tableid", u"text", u"top",
    u"transform", u"varbinary", u"xor", u"yesno",
};

// 262 words.
constexpr std::u16string_view kMySQL[] = {
    u"accessible", u"add", u"all", u"alter", u"analyze", u"and", u"as", u"asc", u"asensitive", u"before",
    u"between", u"bigint", u"binary", u"blob", u"both", u"by", u"call", u"cascade", u"case", u"change", u"char",
    u"character", u"check", u"collate", u"column", u"condition", u"constraint", u"continue", u"convert", u"create",
    u"cross", u"cube", u"cume_dist", u"current_date", u"current_time", u"current_timestamp", u"current_user",
    u"cursor", u"database", u"databases", u"day_hour", u"day_microsecond", u"day_minute", u"day_second", u"dec",
    u"decimal", u"declare", u"default", u"delayed", u"delete", u"dense_rank", u"desc", u"describe",
    u"deterministic", u"distinct", u"distinctrow", u"div", u"double", u"drop", u"dual", u"each", u"else", u"elseif",
    u"empty", u"enclosed", u"escaped", u"except", u"exists", u"exit", u"explain", u"false", u"fetch",
    u"first_value", u"float", u"float4", u"float8", u"for", u"force", u"foreign", u"from", u"fulltext", u"function",
    u"generated", u"get", u"grant", u"group", u"grouping", u"groups", u"having", u"high_priority",
    u"hour_microsecond", u"hour_minute", u"hour_second", u"if", u"ignore", u"in", u"index", u"infile", u"inner",
    u"inout", u"insensitive", u"insert", u"int", u"int1", u"int2", u"int3", u"int4", u"int8", u"integer",
    u"intersect", u"interval", u"into", u"io_after_gtids", u"io_before_gtids", u"is", u"iterate", u"join",
    u"json_table", u"key", u"keys", u"kill", u"lag", u"last_value", u"lateral", u"lead", u"leading", u"leave",
    u"left", u"like", u"limit", u"linear", u"lines", u"load", u"localtime", u"localtimestamp", u"lock", u"long",
    u"longblob", u"longtext", u"loop", u"low_priority", u"master_bind", u"master_ssl_verify_server_cert", u"match",
    u"maxvalue", u"mediumblob", u"mediumint", u"mediumtext", u"middleint", u"minute_microsecond", u"minute_second",
    u"mod", u"modifies", u"natural", u"no_write_to_binlog", u"not", u"nth_value", u"ntile", u"null", u"numeric",
    u"of", u"on", u"optimize", u"optimizer_costs", u"option", u"optionally", u"or", u"order", u"out", u"outer",
    u"outfile", u"over", u"partition", u"percent_rank", u"precision", u"primary", u"procedure", u"purge", u"range",
    u"rank", u"read", u"read_write", u"reads", u"real", u"recursive", u"references", u"regexp", u"release",
    u"rename", u"repeat", u"replace", u"require", u"resignal", u"restrict", u"return", u"revoke", u"right",
    u"rlike", u"row", u"row_number", u"rows", u"schema", u"schemas", u"second_microsecond", u"select", u"sensitive",
    u"separator", u"set", u"show", u"signal", u"smallint", u"spatial", u"specific", u"sql", u"sql_big_result",
    u"sql_calc_found_rows", u"sql_small_result", u"sqlexception", u"sqlstate", u"sqlwarning", u"ssl", u"starting",
    u"stored", u"straight_join", u"system", u"table", u"terminated", u"then", u"tinyblob", u"tinyint", u"tinytext",
    u"to", u"trailing", u"trigger", u"true", u"undo", u"union", u"unique", u"unlock", u"unsigned", u"update",
    u"usage", u"use", u"using", u"utc_date", u"utc_time", u"utc_timestamp", u"values", u"varbinary", u"varchar",
    u"varcharacter", u"varying", u"virtual", u"when", u"where", u"while", u"window", u"with", u"write", u"xor",
    u"year_month", u"zerofill",
};

// 101 words.
constexpr std::u16string_view kPostgreSQL[] = {
    u"all", u"analyse", u"analyze", u"and", u"any", u"array", u"as", u"asc", u"asymmetric", u"authorization",
    u"binary", u"both", u"case", u"cast", u"check", u"collate", u"collation", u"column", u"concurrently",
    u"constraint", u"create", u"cross", u"current_catalog", u"current_date", u"current_role", u"current_schema",
    u"current_time", u"current_timestamp", u"current_user", u"default", u"deferrable", u"desc", u"distinct", u"do",
    u"else", u"end", u"except", u"false", u"fetch", u"for", u"foreign", u"freeze", u"from", u"full", u"grant",
    u"group", u"having", u"ilike", u"in", u"initially", u"inner", u"intersect", u"into", u"is", u"isnull", u"join",
    u"lateral", u"leading", u"left", u"like", u"limit", u"localtime", u"localtimestamp", u"natural", u"not",
    u"notnull", u"null", u"offset", u"on", u"only", u"or", u"order", u"outer", u"overlaps", u"placing", u"primary",
    u"references", u"returning", u"right", u"select", u"session_user", u"similar", u"some", u"symmetric",
    u"system_user", u"table", u"tablesample", u"then", u"to", u"trailing", u"true", u"union", u"unique", u"user",
    u"using", u"variadic", u"verbose", u"when", u"where", u"window", u"with",
};

// 109 words.
constexpr std::u16string_view kOracle[] = {
    u"access", u"add", u"all", u"alter", u"and", u"any", u"as", u"asc", u"audit", u"between", u"by", u"char",
    u"check", u"cluster", u"column", u"comment", u"compress", u"connect", u"create", u"current", u"date",
    u"decimal", u"default", u"delete", u"desc", u"distinct", u"drop", u"else", u"exclusive", u"exists", u"file",
    u"float", u"for", u"from", u"grant", u"group", u"having", u"identified", u"immediate", u"in", u"increment",
    u"index", u"initial", u"insert", u"integer", u"intersect", u"into", u"is", u"level", u"like", u"lock", u"long",
    u"maxextents", u"minus", u"mlslabel", u"mode", u"modify", u"noaudit", u"nocompress", u"not", u"nowait", u"null",
    u"number", u"of", u"offline", u"on", u"online", u"option", u"or", u"order", u"pctfree", u"prior", u"privileges",
    u"public", u"raw", u"rename", u"resource", u"revoke", u"row", u"rowid", u"rownum", u"rows", u"select",
    u"session", u"set", u"share", u"size", u"smallint", u"start", u"successful", u"synonym", u"sysdate", u"table",
    u"then", u"to", u"trigger", u"uid", u"union", u"unique", u"update", u"user", u"validate", u"values", u"varchar",
    u"varchar2", u"view", u"whenever", u"where", u"with",
};

// 169 words.
constexpr std::u16string_view kFirebird[] = {
    u"add", u"admin", u"all", u"alter", u"and", u"any", u"as", u"at", u"avg", u"begin", u"between", u"bigint",
    u"bit_length", u"blob", u"both", u"by", u"case", u"cast", u"char", u"char_length", u"character",
    u"character_length", u"check", u"close", u"collate", u"column", u"commit", u"connect", u"constraint", u"count",
    u"create", u"cross", u"current", u"current_connection", u"current_date", u"current_role", u"current_time",
    u"current_timestamp", u"current_transaction", u"current_user", u"cursor", u"date", u"day", u"dec", u"decimal",
    u"declare", u"default", u"delete", u"deleting", u"disconnect", u"distinct", u"double", u"drop", u"else", u"end",
    u"escape", u"execute", u"exists", u"external", u"extract", u"fetch", u"filter", u"float", u"for", u"foreign",
    u"from", u"full", u"function", u"gdscode", u"global", u"grant", u"group", u"having", u"hour", u"in", u"index",
    u"inner", u"insensitive", u"insert", u"inserting", u"int", u"integer", u"into", u"is", u"join", u"leading",
    u"left", u"like", u"long", u"lower", u"max", u"maximum_segment", u"merge", u"min", u"minute", u"month",
    u"national", u"natural", u"nchar", u"no", u"not", u"null", u"numeric", u"octet_length", u"of", u"on", u"only",
    u"open", u"or", u"order", u"outer", u"parameter", u"plan", u"position", u"post_event", u"precision", u"primary",
    u"procedure", u"real", u"record_version", u"recreate", u"recursive", u"references", u"release",
    u"returning_values", u"returns", u"revoke", u"right", u"rollback", u"row_count", u"rows", u"savepoint",
    u"second", u"select", u"sensitive", u"set", u"similar", u"smallint", u"some", u"sqlcode", u"sqlstate", u"start",
    u"sum", u"table", u"then", u"time", u"timestamp", u"to", u"trailing", u"trigger", u"trim", u"union", u"unique",
    u"update", u"updating", u"upper", u"user", u"using", u"value", u"values", u"varchar", u"variable", u"varying",
    u"view", u"when", u"where", u"while", u"with", u"year",
};

// 395 words.
constexpr std::u16string_view kDB2[] = {
    u"activate", u"add", u"after", u"alias", u"all", u"allocate", u"allow", u"alter", u"and", u"any", u"as",
    u"asensitive", u"associate", u"asutime", u"at", u"attributes", u"audit", u"authorization", u"aux", u"auxiliary",
    u"before", u"begin", u"between", u"binary", u"bufferpool", u"by", u"cache", u"call", u"called", u"capture",
    u"cardinality", u"cascaded", u"case", u"cast", u"ccsid", u"char", u"character", u"check", u"clone", u"close",
    u"cluster", u"collection", u"collid", u"column", u"comment", u"commit", u"concat", u"condition", u"connect",
    u"connection", u"constraint", u"contains", u"continue", u"count", u"count_big", u"create", u"cross", u"current",
    u"current_date", u"current_lc_ctype", u"current_path", u"current_schema", u"current_server", u"current_time",
    u"current_timestamp", u"current_timezone", u"current_user", u"cursor", u"cycle", u"data", u"database",
    u"datapartitionname", u"datapartitionnum", u"date", u"day", u"days", u"db2general", u"db2genrl", u"db2sql",
    u"dbinfo", u"dbpartitionname", u"dbpartitionnum", u"deallocate", u"declare", u"default", u"defaults",
    u"definition", u"delete", u"dense_rank", u"denserank", u"describe", u"descriptor", u"deterministic",
    u"diagnostics", u"disable", u"disallow", u"disconnect", u"distinct", u"do", u"document", u"double", u"drop",
    u"dssize", u"dynamic", u"each", u"editproc", u"else", u"elseif", u"enable", u"encoding", u"encryption", u"end",
    u"ending", u"erase", u"escape", u"every", u"except", u"exception", u"excluding", u"exclusive", u"execute",
    u"exists", u"exit", u"explain", u"external", u"extract", u"fenced", u"fetch", u"fieldproc", u"file", u"final",
    u"for", u"foreign", u"free", u"from", u"full", u"function", u"general", u"generated", u"get", u"global", u"go",
    u"goto", u"grant", u"graphic", u"group", u"handler", u"hash", u"hashed_value", u"having", u"hint", u"hold",
    u"hour", u"hours", u"identity", u"if", u"immediate", u"in", u"including", u"inclusive", u"increment", u"index",
    u"indicator", u"inf", u"infinity", u"inherit", u"inner", u"inout", u"insensitive", u"insert", u"integrity",
    u"intersect", u"into", u"is", u"isobid", u"isolation", u"iterate", u"jar", u"java", u"join", u"keep", u"key",
    u"label", u"language", u"lateral", u"lc_ctype", u"leave", u"left", u"like", u"linktype", u"local", u"localdate",
    u"locale", u"localtime", u"localtimestamp", u"locator", u"locators", u"lock", u"lockmax", u"locksize", u"long",
    u"loop", u"maintained", u"materialized", u"maxvalue", u"microsecond", u"microseconds", u"minute", u"minutes",
    u"minvalue", u"mode", u"modifies", u"month", u"months", u"nan", u"new", u"new_table", u"nextval", u"no",
    u"nocache", u"nocycle", u"nodename", u"nodenumber", u"nomaxvalue", u"nominvalue", u"none", u"noorder",
    u"normalized", u"not", u"null", u"nulls", u"numparts", u"obid", u"of", u"old", u"old_table", u"on", u"open",
    u"optimization", u"optimize", u"option", u"or", u"order", u"out", u"outer", u"over", u"overriding", u"package",
    u"padded", u"pagesize", u"parameter", u"part", u"partition", u"partitioned", u"partitioning", u"partitions",
    u"password", u"path", u"piecesize", u"plan", u"position", u"precision", u"prepare", u"prevval", u"primary",
    u"priqty", u"privileges", u"procedure", u"program", u"psid", u"public", u"query", u"queryno", u"range", u"rank",
    u"read", u"reads", u"recovery", u"references", u"referencing", u"refresh", u"release", u"rename", u"repeat",
    u"reset", u"resignal", u"restart", u"restrict", u"result", u"result_set_locator", u"return", u"returns",
    u"revoke", u"right", u"role", u"rollback", u"round_ceiling", u"round_down", u"round_floor", u"round_half_down",
    u"round_half_even", u"round_half_up", u"round_up", u"routine", u"row", u"row_number", u"rownumber", u"rows",
    u"rowset", u"rrn", u"run", u"savepoint", u"schema", u"scratchpad", u"scroll", u"search", u"second", u"seconds",
    u"secqty", u"security", u"select", u"sensitive", u"sequence", u"session", u"session_user", u"set", u"signal",
    u"simple", u"snan", u"some", u"source", u"specific", u"sql", u"sqlid", u"stacked", u"standard", u"start",
    u"starting", u"statement", u"static", u"statment", u"stay", u"stogroup", u"stores", u"style", u"substring",
    u"summary", u"synonym", u"sysfun", u"sysibm", u"sysproc", u"system", u"system_user", u"table", u"tablespace",
    u"then", u"time", u"timestamp", u"to", u"transaction", u"trigger", u"trim", u"truncate", u"type", u"undo",
    u"union", u"unique", u"until", u"update", u"usage", u"user", u"using", u"validproc", u"value", u"values",
    u"variable", u"variant", u"vcat", u"version", u"view", u"volatile", u"volumes", u"when", u"whenever", u"where",
    u"while", u"with", u"without", u"wlm", u"write", u"xmlelement", u"xmlexists", u"xmlnamespaces", u"year",
    u"years",
};

// 128 words.
constexpr std::u16string_view kInformix[] = {
    u"absolute", u"access", u"add", u"after", u"all", u"alter", u"and", u"ansi", u"any", u"as", u"asc", u"at",
    u"attach", u"audit", u"authorization", u"avg", u"before", u"begin", u"between", u"both", u"buffered", u"by",
    u"call", u"cascade", u"case", u"check", u"cluster", u"column", u"commit", u"connect", u"constraint",
    u"continue", u"create", u"cross", u"current", u"cursor", u"database", u"declare", u"default", u"delete",
    u"desc", u"detach", u"distinct", u"drop", u"each", u"elif", u"else", u"end", u"escape", u"except", u"exclusive",
    u"execute", u"exists", u"exit", u"external", u"fetch", u"first", u"for", u"foreach", u"foreign", u"fragment",
    u"from", u"full", u"function", u"global", u"grant", u"group", u"having", u"if", u"in", u"index", u"inner",
    u"insert", u"intersect", u"into", u"is", u"join", u"key", u"left", u"let", u"like", u"limit", u"lock",
    u"matches", u"max", u"min", u"minus", u"mode", u"not", u"null", u"of", u"on", u"only", u"open", u"option",
    u"or", u"order", u"outer", u"procedure", u"public", u"raise", u"references", u"return", u"revoke", u"right",
    u"rollback", u"rowid", u"select", u"set", u"skip", u"some", u"table", u"temp", u"then", u"to", u"trigger",
    u"union", u"unique", u"units", u"update", u"user", u"using", u"values", u"view", u"when", u"where", u"while",
    u"with",
};

// 147 words.
constexpr std::u16string_view kSQLite[] = {
    u"abort", u"action", u"add", u"after", u"all", u"alter", u"always", u"analyze", u"and", u"as", u"asc",
    u"attach", u"autoincrement", u"before", u"begin", u"between", u"by", u"cascade", u"case", u"cast", u"check",
    u"collate", u"column", u"commit", u"conflict", u"constraint", u"create", u"cross", u"current", u"current_date",
    u"current_time", u"current_timestamp", u"database", u"default", u"deferrable", u"deferred", u"delete", u"desc",
    u"detach", u"distinct", u"do", u"drop", u"each", u"else", u"end", u"escape", u"except", u"exclude",
    u"exclusive", u"exists", u"explain", u"fail", u"filter", u"first", u"following", u"for", u"foreign", u"from",
    u"full", u"generated", u"glob", u"group", u"groups", u"having", u"if", u"ignore", u"immediate", u"in", u"index",
    u"indexed", u"initially", u"inner", u"insert", u"instead", u"intersect", u"into", u"is", u"isnull", u"join",
    u"key", u"last", u"left", u"like", u"limit", u"match", u"materialized", u"natural", u"no", u"not", u"nothing",
    u"notnull", u"null", u"nulls", u"of", u"offset", u"on", u"or", u"order", u"others", u"outer", u"over",
    u"partition", u"plan", u"pragma", u"preceding", u"primary", u"query", u"raise", u"range", u"recursive",
    u"references", u"regexp", u"reindex", u"release", u"rename", u"replace", u"restrict", u"returning", u"right",
    u"rollback", u"row", u"rows", u"savepoint", u"select", u"set", u"table", u"temp", u"temporary", u"then",
    u"ties", u"to", u"transaction", u"trigger", u"unbounded", u"union", u"unique", u"update", u"using", u"vacuum",
    u"values", u"view", u"virtual", u"when", u"where", u"window", u"with", u"without",
};

using TList = std::span<const std::u16string_view>;
using Type = TtlUniversalSyntaxServerType;

// The word must already be in lower case, since the comparison is exact: Order would not match
// order. The list must be in ascending order of character codes. Digits come first, then the
// underscore (95), then the small letters (97 to 122), which is why char_length stands before
// character in kSql. A table sorted by a rule that skips underscores would break this.
bool Holds(TList list, std::u16string_view word)
{
    // Halves the range at each step, so a list of 234 words takes about eight comparisons. A word
    // put in the wrong place gives no error: the search may pass it by and report it as not
    // reserved, so new words have to go in at their sorted position.
    return std::binary_search(list.begin(), list.end(), word);
}

// The lists of one server; the unknown server takes every list.
std::vector<TList> ListsOf(Type server)
{
    // Each span only points at a table, and the tables are constants that live as long as the
    // program, so the result can be returned without copying a word. Tables may overlap: a search
    // stops at the first hit and the count removes repeats. There is no default branch, so a
    // compiler can warn when a new enumerator has no case.
    switch (server) {
    case Type::ustMSSQL:
    // Sybase shares the choice made for SQL Server, so both give the same answers and the same
    // count. The two tables complete each other: absolute comes only from kSql and top only from
    // kMSSQL, while add stands in both.
    case Type::ustSybase: return {kSql, kMSSQL};
    // kAccess holds only additions, such as memo and yesno; plain words like select and from are
    // found through kSql. Taking kSql away here would leave select unreserved.
    case Type::ustMSAccess: return {kSql, kAccess};
    // This server's table stands alone, so it has to carry the common words too, and a word of
    // kSql that is missing from it is not reserved: user is in kSql but not in kMySQL, so it gives
    // false here and true for SQL Server.
    case Type::ustMySQL: return {kMySQL};
    // Again without kSql: sysdate gives true, while join, which kSql has and kOracle has not,
    // gives false. A word added to kSql alone has no effect on this server.
    case Type::ustOracle: return {kOracle};
    // The word date shows what the choice changes: it is in kSql but not in kPostgreSQL, so it is
    // reserved for DB2 and not here.
    case Type::ustPostgreSQL: return {kPostgreSQL};
    case Type::ustFirebird:
    // InterBase has no table of its own and reads kFirebird, so an edit to that table changes the
    // answers for both servers. For example, gdscode is reserved for either.
    case Type::ustInterbase: return {kFirebird};
    // Many words of kDB2 repeat kSql, for instance add and all, yet both tables are needed:
    // absolute is only in the first and bufferpool only in the second.
    case Type::ustDB2: return {kSql, kDB2};
    case Type::ustInformix: return {kSql, kInformix};
    case Type::ustSQLite: return {kSQLite};
    // Leaves the switch for the return below it. A value that matches no case ends up there too,
    // so an unhandled server is treated like the unknown one and gets the widest set of words.
    case Type::ustUnknown: break;
    }
    // A new table has to be added here as well as in its own case, or the unknown server would
    // miss its words. The order does not change the result, only how soon a search ends: rownum is
    // found in kOracle, the fifth table, after four tables without it.
    return {kSql, kMSSQL, kAccess, kMySQL, kOracle, kPostgreSQL, kFirebird, kDB2, kInformix, kSQLite};
}

} // namespace

// Works in two stages: fold the word to lower case, leaving early if it cannot match, then look it
// up in the server's tables. ORDER, Order and order therefore give the same answer. The word is
// taken as it comes, with no trimming and no removal of quotes, so [order] or a trailing space
// makes it a different word and gives false; callers should pass the bare name. An empty word
// matches nothing, as no table has an empty entry.
bool IsReservedOnServer(TtlUniversalSyntaxServerType server, std::u16string_view word)
{
    std::u16string lower;
    // Folding turns each character into exactly one, so the word's length is the most the string
    // can need and it allocates at most once.
    lower.reserve(word.size());
    for (char16_t c : word) {
        // Gives up at the first character outside ASCII, before a table is searched: a name whose
        // third character is U+00F6 (246) ends the loop after two copies. Both halves of a
        // surrogate pair are above 127 as well, so characters beyond 16 bits take the same way
        // out.
        if (c > 127)
            return false; // every reserved word is plain ASCII
        lower += c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    }
    // All the server's tables have to be tried before the answer is no, since a word may be in
    // just one of them. For top on Access, kSql has no match and kAccess has; for select the first
    // table settles it and the second is not searched. The vector made by ListsOf stays alive
    // until the loop ends.
    for (TList list : ListsOf(server))
        if (Holds(list, lower))
            return true;
    // False means only that the word is in none of the server's tables. It does not mean the name
    // can be written bare: order id, with its space, gives false and still needs quotes.
    return false;
}

// Puts the words of the server's tables into one vector, sorts it and counts the distinct ones,
// because adding up the table sizes would count a shared word such as add twice for SQL Server.
// Access is a case without overlap: 234 words of kSql and 49 of kAccess give 283. The work is done
// again on each call, so a caller that needs the number often should keep it.
std::size_t ReservedWordCount(TtlUniversalSyntaxServerType server)
{
    // Holds views, not strings: each entry points at the text in the constant tables, so filling
    // and sorting move only pointers and lengths.
    std::vector<std::u16string_view> words;
    for (TList list : ListsOf(server))
        words.insert(words.end(), list.begin(), list.end());
    // The sort is needed before the next step, since std::unique drops an element only when it
    // equals its direct neighbour. Views compare by their characters, so the same word from two
    // tables ends up side by side even if the two texts lie at different addresses.
    std::sort(words.begin(), words.end());
    // std::unique moves the distinct words to the front and returns the end of that part, so its
    // distance from begin is the count. From add, add, all, and it keeps add, all, and, which
    // gives 3. The vector keeps its old size with leftovers at the back, which does not matter as
    // it is discarded here.
    return static_cast<std::size_t>(std::unique(words.begin(), words.end()) - words.begin());
}

} // namespace orvex
