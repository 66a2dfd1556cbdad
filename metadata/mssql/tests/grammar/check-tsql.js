#!/usr/bin/env node
// The T-SQL grammar check: every statement the tests pinned (EXPECT_SQL) and every script they
// kept is parsed by an independent T-SQL grammar. A statement the grammar refuses fails the check,
// unless it is a form of valid T-SQL that the grammar does not know: those forms are listed in
// KNOWN_GAPS, each with its reason and a rewrite into a form the grammar knows, and the rewritten
// statement must then parse (so the rest of it is still checked).
//
// usage: check-tsql.js <modules folder> <pinned folder>
'use strict';

const fs = require('fs');
const path = require('path');

//        check-tsql.js --self-test <modules folder>
const selfTest = process.argv[2] === '--self-test';
const [modulesDir, pinnedDir] = process.argv.slice(selfTest ? 3 : 2);
if (!modulesDir || (!pinnedDir && !selfTest)) {
    console.error('usage: check-tsql.js <modules folder> <pinned folder> | --self-test <modules folder>');
    process.exit(2);
}

// Valid T-SQL the grammar refuses. Each rewrite keeps the statement's meaning for the parser.
// A rewrite that drops a clause keeps the rest of the statement checked; a form the grammar has
// no rule for at all becomes "SELECT 1" (only that form: every other statement of the text is
// still parsed).
// Texts are checked one batch at a time (batches() below), so no rewrite reaches past a GO line.
// ST(head) is one statement from its head: up to a ";", or a line that starts another statement,
// or the end of the batch; nothing after it in the batch is rewritten with it.
const NEXT_STATEMENT = '\\r?\\n\\s*(?:CREATE|ALTER|DROP(?! FILE\\b)|GRANT|DENY|REVOKE|EXEC|EXECUTE|SELECT|INSERT|UPDATE|DELETE|' +
    'MERGE|IF|WHILE|DECLARE|USE|PRINT|BEGIN|COMMIT|ROLLBACK|SAVE|SET|RETURN|RAISERROR|THROW|TRUNCATE|ENABLE|DISABLE)\\b';
const IN_STATEMENT = `(?:(?!${NEXT_STATEMENT}|;)[^])`;
const ST = (head) => new RegExp(`(^|\\n)${head}${IN_STATEMENT}*`, 'gi');
const KNOWN_GAPS = [
    { form: 'ON UPDATE ... ON DELETE', reason: 'a foreign key may name its update action first; the grammar takes ON DELETE first only',
      pattern: /ON UPDATE (NO ACTION|CASCADE|SET NULL|SET DEFAULT)(\s+)ON DELETE (NO ACTION|CASCADE|SET NULL|SET DEFAULT)/gi,
      rewrite: 'ON DELETE $3$2ON UPDATE $1' },
    { form: 'DEFAULT (joined text)', reason: 'a default may be a constant expression; the grammar takes a single constant, so a text joined from pieces and NCHAR(n) is checked as one literal',
      pattern: /\bDEFAULT \(N'(?:[^']|'')*'(?:\+(?:NCHAR\(\d+\)|N'(?:[^']|'')*'))+\)/gi, rewrite: "DEFAULT N''" },
    { form: 'IDENTITY(seed, -increment)', reason: 'identity seed and increment may be negative; the grammar takes unsigned numbers',
      pattern: /(IDENTITY\s*\(\s*)-?(\d+)(\s*,\s*)-?(\d+)/gi, rewrite: '$1$2$3$4' },
    { form: 'NOT FOR REPLICATION on CHECK and FOREIGN KEY', reason: 'constraints that replication agents skip; the grammar has the clause for identity columns only',
      pattern: /(CHECK|\r?\n\s*)\s*NOT FOR REPLICATION\b/gi, rewrite: '$1' },
    { form: 'WITH NOCHECK ADD', reason: 'a constraint added without checking the rows; the grammar takes WITH CHECK ADD for checks only',
      pattern: /\bWITH NOCHECK ADD\b/gi, rewrite: 'ADD' },
    { form: 'NOCHECK CONSTRAINT', reason: 'a constraint switched off; the grammar knows only CHECK CONSTRAINT',
      pattern: /\bNOCHECK CONSTRAINT\b/gi, rewrite: 'CHECK CONSTRAINT' },
    { form: 'index options without parentheses, FILLFACTOR', reason: 'WITH FILLFACTOR = n, IGNORE_DUP_KEY, SORT_IN_TEMPDB (the form before 2005) and FILLFACTOR in WITH ( ... ) are not in the grammar',
      pattern: /\r?\n\s*WITH\s*(\(\s*)?FILLFACTOR\s*=\s*\d+(,\s*(IGNORE_DUP_KEY|SORT_IN_TEMPDB|PAD_INDEX|STATISTICS_NORECOMPUTE|DROP_EXISTING))*\s*\)?/gi, rewrite: '' },
    { form: 'CREATE INDEX ... ON scheme(column)', reason: 'an index placed on a partition scheme', pattern: /(\r?\n\s*ON \[[^\]]+\])\(\[[^\]]+\]\)/g, rewrite: '$1' },
    { form: 'CREATE TYPE ... FROM type NOT NULL', reason: 'an alias type may be NOT NULL; the grammar takes NULL only',
      pattern: /(CREATE TYPE [^\r\n]*\r?\nFROM [^\r\n]*?) NOT NULL/gi, rewrite: '$1 NULL' },
    { form: 'ALTER DATABASE ... SET option, option', reason: 'several options in one SET; the grammar takes one',
      pattern: /(ALTER DATABASE [^\r\n]*\r?\nSET [^,\r\n]*),[^]*?(?=\r?\nGO\b|$)/gi, rewrite: '$1' },
    { form: 'ALTER DATABASE ... ADD/REMOVE/MODIFY FILE or FILEGROUP', reason: 'file and file group clauses are not in the grammar',
      pattern: ST('ALTER DATABASE [^\\r\\n]*\\r?\\n\\s*(ADD|REMOVE|MODIFY) (LOG )?(FILE|FILEGROUP)\\b'), rewrite: '$1SELECT 1' },
    { form: 'ALTER ASSEMBLY ... FILE / WITH options', reason: 'the grammar has no ALTER ASSEMBLY file clauses or option list',
      pattern: ST('ALTER ASSEMBLY \\[[^\\]]*\\]\\r?\\n\\s*(DROP FILE|ADD FILE|WITH)\\b'), rewrite: '$1SELECT 1' },
    { form: 'CREATE DEFAULT', reason: 'bound defaults (older than DEFAULT constraints) are not in the grammar; the default\'s expression is checked as a SELECT',
      pattern: /(^|\n)CREATE DEFAULT [^\r\n]*? AS\b/gi, rewrite: '$1SELECT' },
    { form: 'CREATE RULE', reason: 'rules (older than CHECK constraints) are not in the grammar; the rule\'s condition is checked as a WHERE',
      pattern: /(^|\n)CREATE RULE [^\r\n]*\r?\nAS\b/gi, rewrite: '$1SELECT 1 WHERE' },
    { form: 'CREATE AGGREGATE', reason: 'CLR aggregates are not in the grammar', pattern: ST('CREATE AGGREGATE\\b'), rewrite: '$1SELECT 1' },
    { form: 'EXTERNAL NAME', reason: 'CLR types, functions, procedures and triggers are not in the grammar',
      pattern: ST(`(CREATE|ALTER) (TYPE|FUNCTION|PROCEDURE|TRIGGER)\\b${IN_STATEMENT}*?\\bEXTERNAL NAME\\b`), rewrite: '$1SELECT 1' },
    { form: 'CREATE/DROP PARTITION FUNCTION or SCHEME', reason: 'partition functions and schemes are not in the grammar',
      pattern: ST('(CREATE|ALTER|DROP) PARTITION (FUNCTION|SCHEME)\\b'), rewrite: '$1SELECT 1' },
    { form: 'DROP STATISTICS', reason: 'not in the grammar', pattern: ST('DROP STATISTICS\\b'), rewrite: '$1SELECT 1' },
    { form: 'DDL trigger events', reason: 'triggers ON DATABASE or ON ALL SERVER FOR DDL events are not in the grammar; the head becomes a table trigger\'s, so the body is still checked',
      pattern: /(^|\n)((?:CREATE|ALTER) TRIGGER [^\r\n]*?) ON (?:DATABASE|ALL SERVER)\b[^\r\n]*(?:\r?\nWITH [^\r\n]*)?\r?\n(?:FOR|AFTER) [A-Z_, ]+\r?\nAS\b/gi,
      rewrite: '$1$2 ON [ddl_events] FOR INSERT\r\nAS' },
    { form: 'GRANT/DENY/REVOKE', reason: 'permission lists, column lists, class names (SCHEMA::, TYPE::, DATABASE::), server permissions and CASCADE are not in the grammar',
      pattern: ST('(GRANT|DENY|REVOKE) '), rewrite: '$1SELECT 1' },
    { form: 'CREATE USER ... FOR CERTIFICATE', reason: 'a user mapped to a certificate is not in the grammar',
      pattern: ST('CREATE USER [^\\r\\n]*\\r?\\n\\s*FOR (CERTIFICATE|ASYMMETRIC KEY)\\b'), rewrite: '$1SELECT 1' },
];

function load(name) {
    try {
        return require(path.resolve(modulesDir, 'node_modules', name));
    } catch (e) {
        console.error(`The T-SQL grammar package ${name} is not installed under ${modulesDir} ` +
                      '(the build installs it with npm ci): ' + e.message);
        process.exit(2);
    }
}

const { antlr4tsSQL, SQLDialect } = load('antlr4ts-sql');
const { BailErrorStrategy } = load('antlr4ts');
const { PredictionMode } = load('antlr4ts/atn/PredictionMode');
const { TSqlLexer } = load('antlr4ts-sql/dist/src/grammar-output/tsql/TSqlLexer');
const tsql = new antlr4tsSQL(SQLDialect.TSQL);

// Syntax errors of one text; the fast prediction first, the full one only when it fails.
function syntaxErrors(text) {
    const lexerErrors = [];
    const lexerListener = {
        syntaxError: (r, s, line, column, message) => lexerErrors.push(`${line}:${column + 1}: ${message}`),
    };
    try {
        const parser = tsql.getParser(tsql.getTokens(text, [lexerListener]), []);
        parser.interpreter.setPredictionMode(PredictionMode.SLL);
        parser.errorHandler = new BailErrorStrategy();
        parser.tsql_file();
        if (lexerErrors.length === 0)
            return [];
    } catch (e) {
        // refused by the fast prediction: the full one decides and names the place
    }
    const errors = [];
    const listener = {
        syntaxError: (recognizer, symbol, line, column, message) => {
            const at = symbol && symbol.startIndex >= 0 ? text.slice(symbol.startIndex, symbol.stopIndex + 1) : '';
            const near = at ? ` near "${at.slice(0, 40)}"` : '';
            const shown = message.length > 160 ? message.slice(0, 160) + '...' : message;
            errors.push(`${line}:${column + 1}${near}: ${shown}`);
        },
    };
    const parser = tsql.getParser(tsql.getTokens(text, [listener]), [listener]);
    parser.tsql_file();
    return errors.length ? errors : lexerErrors;
}

const gapUses = new Map(KNOWN_GAPS.map((gap) => [gap, 0]));

// The batches of a text as the server's command-line tool (sqlcmd, run with -x as the scripts
// ask) cuts them: at lines that read GO, optionally with a count and a "--" comment, whatever
// quotes or comments are open. A line it would run as its own command (":r", ":setvar", "!!",
// EXIT, QUIT, RESET, ED, ON ERROR) is an error of the text: no statement the engine writes holds one.
const GO_LINE = /^\s*go(\s+\d+)?\s*(--.*)?$/i;
const TOOL_COMMAND_LINE = /^\s*(:|!!|(exit|quit|reset|ed)\b|on\s+error\b)/i;
function batches(script) {
    const out = [];
    const lines = script.split(/\r\n|\n|\r/);
    let start = 0;
    for (let i = 0; i <= lines.length; ++i) {
        if (i === lines.length || GO_LINE.test(lines[i])) {
            const text = lines.slice(start, i).join('\r\n');
            if (text.trim() !== '')
                out.push({ line: start + 1, text });
            start = i + 1;
        }
    }
    return out;
}

function toolCommandLines(text) {
    return text.split(/\r\n|\n|\r/).map((line, i) => ({ line, i })).filter(({ line }) => TOOL_COMMAND_LINE.test(line))
        .map(({ line, i }) => `${i + 1}: the command-line tool would run this line as its own command: ${line.slice(0, 60)}`);
}

// String literals that hold text beyond ASCII without the N that keeps it: the server would
// read them in the database's code page and lose what it cannot hold.
function literalsWithoutN(text) {
    const errors = [];
    for (let i = 0; i < text.length; ++i) {
        const c = text[i];
        if (c === '-' && text[i + 1] === '-') {
            while (i < text.length && text[i] !== '\n') ++i;
        } else if (c === '/' && text[i + 1] === '*') {
            const end = text.indexOf('*/', i + 2);
            i = end < 0 ? text.length : end + 1;
        } else if (c === '[' || c === '"') {
            const close = c === '[' ? ']' : '"';
            for (++i; i < text.length; ++i)
                if (text[i] === close) {
                    if (text[i + 1] === close) ++i; else break;
                }
        } else if (c === "'") {
            const wide = i > 0 && /[Nn]/.test(text[i - 1]) && !(i > 1 && /\w/.test(text[i - 2]));
            let value = '';
            for (++i; i < text.length; ++i) {
                if (text[i] === "'") {
                    if (text[i + 1] === "'") { value += "'"; ++i; } else break;
                } else value += text[i];
            }
            if (!wide && /[^\x00-\x7f]/.test(value))
                errors.push(`a string literal holds text beyond ASCII without N: '${value.slice(0, 40)}'`);
        }
    }
    return errors;
}

// A text literal as the server reads it (a record pinned with the text it must stand for): the
// grammar's lexer cuts "SELECT " + literal into tokens, which must form one string expression
// and nothing else: N'...' constants (quotes undoubled, a backslash that ends a line dropped with
// the break, as the server drops it), NCHAR(n), "+" and CAST(... AS nvarchar(max)). A join of
// pieces that are not nvarchar(max) is cut by the server at 4,000 characters. No line of the
// literal may be one the command-line tool acts on. Answers null when it reads back as the text.
const MAX_PLAIN = 4000;
function readBack(literal, text) {
    const errors = toolCommandLines(literal);
    literal.split(/\r\n|\n|\r/).forEach((line, i) => {
        if (GO_LINE.test(line))
            errors.push(`${i + 1}: the command-line tool would end the batch at this line: ${line.slice(0, 60)}`);
    });
    if (errors.length)
        return errors;
    const statement = 'SELECT ' + literal;
    const lexerErrors = [];
    const stream = tsql.getTokens(statement, [{
        syntaxError: (r, s, line, column, message) => lexerErrors.push(`${line}:${column + 1}: ${message}`),
    }]);
    stream.fill();
    if (lexerErrors.length)
        return lexerErrors;
    const tokens = stream.getTokens().filter((t) => t.channel === 0 && t.type !== -1);
    let at = 1; // after SELECT
    const fail = (what) => {
        const t = tokens[at];
        const near = t ? `"${statement.slice(t.startIndex, t.stopIndex + 1).slice(0, 40)}" at ${t.startIndex - 7}` : 'the end';
        throw new Error(`${what}, found ${near}`);
    };
    const take = (type, what) => {
        if (!tokens[at] || tokens[at].type !== type)
            fail(`expected ${what}`);
        return statement.slice(tokens[at].startIndex, tokens[++at - 1].stopIndex + 1);
    };
    const term = () => {
        const t = tokens[at];
        const word = t ? statement.slice(t.startIndex, t.stopIndex + 1) : '';
        if (t && t.type === TSqlLexer.STRING) {
            if (!/^N'/i.test(word))
                fail('a string constant with N');
            ++at;
            const value = word.slice(2, -1).replace(/''/g, "'").replace(/\\(\r\n|\n)/g, '');
            return { value, max: value.length > MAX_PLAIN };
        }
        if (t && t.type === TSqlLexer.ID && word.toUpperCase() === 'NCHAR') {
            ++at;
            take(TSqlLexer.LR_BRACKET, '(');
            const code = Number(take(TSqlLexer.DECIMAL, 'a character code'));
            take(TSqlLexer.RR_BRACKET, ')');
            if (!(code >= 0 && code <= 0xffff))
                fail('a character code of NCHAR');
            return { value: String.fromCharCode(code), max: false };
        }
        if (t && t.type === TSqlLexer.CAST) {
            ++at;
            take(TSqlLexer.LR_BRACKET, '(');
            const inner = expression();
            take(TSqlLexer.AS, 'AS');
            take(TSqlLexer.NVARCHAR, 'nvarchar');
            take(TSqlLexer.LR_BRACKET, '(');
            take(TSqlLexer.MAX, 'max');
            take(TSqlLexer.RR_BRACKET, ')');
            take(TSqlLexer.RR_BRACKET, ')');
            return { value: inner.value, max: true };
        }
        return fail('a string constant, NCHAR(n) or CAST');
    };
    const expression = () => {
        let left = term();
        while (tokens[at] && tokens[at].type === TSqlLexer.PLUS) {
            ++at;
            const right = term();
            const max = left.max || right.max;
            if (!max && left.value.length + right.value.length > MAX_PLAIN)
                fail('a join of more than 4,000 characters that is not nvarchar(max) (the server cuts it)');
            left = { value: left.value + right.value, max };
        }
        return left;
    };
    try {
        const read = expression();
        if (at !== tokens.length)
            fail('the end of the literal');
        if (read.value !== text)
            return [`reads back as ${JSON.stringify(read.value.slice(0, 80))}, not as ${JSON.stringify(text.slice(0, 80))}`];
        return null;
    } catch (e) {
        return [e.message];
    }
}

// null when every batch of the text parses (directly or as a known gap), else the errors.
function check(text) {
    const commands = toolCommandLines(text).concat(literalsWithoutN(text));
    if (commands.length)
        return commands;
    const parts = batches(text);
    if (parts.length > 1) {
        for (const part of parts) {
            const errors = checkBatch(part.text);
            if (errors)
                return [`in the batch at line ${part.line}:`].concat(errors);
        }
        return null;
    }
    return checkBatch(parts.length ? parts[0].text : text);
}

// null when one batch parses (directly or as a known gap), else the errors.
function checkBatch(text) {
    const errors = syntaxErrors(text);
    if (errors.length === 0)
        return null;
    let rewritten = text;
    const used = [];
    for (const gap of KNOWN_GAPS) {
        const next = rewritten.replace(gap.pattern, gap.rewrite);
        if (next !== rewritten) {
            used.push(gap);
            rewritten = next;
        }
    }
    if (used.length) {
        const left = syntaxErrors(rewritten);
        if (left.length === 0) {
            for (const gap of used)
                gapUses.set(gap, gapUses.get(gap) + 1);
            return null;
        }
        return errors.concat([`after the known gaps (${used.map((g) => g.form).join('; ')}):`], left,
                             ['--- as rewritten ---', rewritten]);
    }
    return errors;
}

function decode(bytes) {
    if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe)
        return bytes.subarray(2).toString('utf16le');
    if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf)
        return bytes.subarray(3).toString('utf8');
    // the engine's scripts are UTF-16 without a byte-order mark
    if (bytes.length >= 2 && bytes[0] !== 0 && bytes[1] === 0)
        return bytes.toString('utf16le');
    return bytes.toString('utf8');
}

function files(folder) {
    const out = [];
    if (!fs.existsSync(folder))
        return out;
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
        const full = path.join(folder, entry.name);
        if (entry.isDirectory())
            out.push(...files(full));
        else
            out.push(full);
    }
    return out.sort();
}

// The check's own cases: every known gap in a form that must pass, and broken around it in a
// form that must still be refused (the rewrite must not hide a fault of the statement, of the
// statement after it, or of the next batch); the batch cutting and the tool's command lines.
const SELF_TEST = [
    ['ON UPDATE first', 'ALTER TABLE [t] ADD CONSTRAINT [f] FOREIGN KEY ([a]) REFERENCES [u] ([b]) ON UPDATE CASCADE ON DELETE NO ACTION', true],
    ['ON UPDATE first, broken', 'ALTER TABLE [t] ADD CONSTRAINT [f] FOREIGN KEY ([a]) REFERENCES [u] ([b]) ON UPDATE CASCADE ON DELETE NO ACTON', false],
    ['joined default', "CREATE TABLE [t] ([a] nvarchar(10) DEFAULT (N'a'+NCHAR(10)+N'GO') NULL)", true],
    ['joined default, broken', "CREATE TABLE [t] ([a] nvarchar(10) DEFAULT (N'a'+NCHAR(10)+N'GO') NOT)", false],
    ['negative identity', 'CREATE TABLE [t] ([a] int IDENTITY(-1, -1) NOT NULL)', true],
    ['negative identity, broken', 'CREATE TABLE [t] ([a] int IDENTITY(-1, -1) NOT NUL)', false],
    ['NOCHECK', 'ALTER TABLE [t] WITH NOCHECK ADD CONSTRAINT [c] CHECK ([a] > 0)', true],
    ['NOCHECK, broken', 'ALTER TABLE [t] WITH NOCHECK ADD CONSTRAINT [c] CHECK ([a] >)', false],
    ['NOCHECK CONSTRAINT', 'ALTER TABLE [t]\r\nNOCHECK CONSTRAINT [c]', true],
    ['NOCHECK CONSTRAINT, broken', 'ALTER TABLE [t]\r\nNOCHECK CONSTRAINT [c] [d]', false],
    ['CREATE TYPE NOT NULL', 'CREATE TYPE [dbo].[d]\r\nFROM int NOT NULL', true],
    ['CREATE TYPE NOT NULL, broken', 'CREATE TYPE [dbo].[d]\r\nFROM int NOT NULL\r\nSELECT (1', false],
    ['ALTER DATABASE ADD FILE', 'ALTER DATABASE [d]\r\nADD FILE (NAME = N\'f\', FILENAME = N\'/x/f.ndf\')', true],
    ['ALTER DATABASE ADD FILE, then broken', 'ALTER DATABASE [d]\r\nADD FILE (NAME = N\'f\', FILENAME = N\'/x/f.ndf\')\r\nSELECT (1', false],
    ['ALTER ASSEMBLY', 'ALTER ASSEMBLY [A]\r\n  DROP FILE ALL\r\n  ADD FILE FROM \r\n    N\'c.dll\'', true],
    ['ALTER ASSEMBLY, then broken', 'ALTER ASSEMBLY [A]\r\n  DROP FILE ALL\r\nSELECT (1', false],
    ['CREATE DEFAULT', 'CREATE DEFAULT [dbo].[d] AS 0', true],
    ['CREATE DEFAULT, broken', 'CREATE DEFAULT [dbo].[d] AS 0 +', false],
    ['CREATE RULE', 'CREATE RULE [dbo].[r]\r\nAS\r\n@v > 0', true],
    ['CREATE RULE, broken', 'CREATE RULE [dbo].[r]\r\nAS\r\n@v >', false],
    ['CREATE AGGREGATE', 'CREATE AGGREGATE [dbo].[a](@v int)\r\nRETURNS int\r\nEXTERNAL NAME [x].[y]', true],
    ['CREATE AGGREGATE, then broken', 'CREATE AGGREGATE [dbo].[a](@v int)\r\nRETURNS int\r\nEXTERNAL NAME [x].[y]\r\nSELECT (1', false],
    ['CLR function', 'CREATE FUNCTION [dbo].[f](@a int)\r\nRETURNS int\r\nAS EXTERNAL NAME [a].[b].[c]', true],
    ['broken function, GO, CLR function', 'CREATE FUNCTION [dbo].[g]()\r\nRETURNS TABLE\r\nAS\r\nRETURN (SELEC 1)\r\nGO\r\n' +
        'CREATE FUNCTION [dbo].[f](@a int)\r\nRETURNS int\r\nAS EXTERNAL NAME [a].[b].[c]', false],
    ['broken function and CLR function in one batch', 'CREATE FUNCTION [dbo].[g]()\r\nRETURNS TABLE\r\nAS\r\nRETURN (SELEC 1)\r\n' +
        'CREATE FUNCTION [dbo].[f](@a int)\r\nRETURNS int\r\nAS EXTERNAL NAME [a].[b].[c]', false],
    ['partition function', 'CREATE PARTITION FUNCTION [pf](int)\r\nAS RANGE LEFT FOR VALUES (1, 2)', true],
    ['partition function, then broken', 'CREATE PARTITION FUNCTION [pf](int)\r\nAS RANGE LEFT FOR VALUES (1, 2)\r\nSELECT (1', false],
    ['DROP STATISTICS', 'DROP STATISTICS [t].[s]', true],
    ['DROP STATISTICS; broken', 'DROP STATISTICS [t].[s]; SELECT (1', false],
    ['DDL trigger', 'CREATE TRIGGER [t] ON DATABASE\r\nWITH EXECUTE AS CALLER\r\nFOR CREATE_TABLE, DROP_TABLE\r\nAS\r\nPRINT \'x\'', true],
    ['DDL trigger, broken body', 'CREATE TRIGGER [t] ON DATABASE\r\nWITH EXECUTE AS CALLER\r\nFOR CREATE_TABLE\r\nAS\r\nSELEC 1', false],
    ['GRANT', 'GRANT CREATE TABLE ON DATABASE::[d] TO [ann] WITH GRANT OPTION', true],
    ['GRANT, then broken', 'GRANT CREATE TABLE ON DATABASE::[d] TO [ann]\r\nSELECT (1', false],
    ['CREATE USER FOR CERTIFICATE', 'CREATE USER [u]\r\n  FOR CERTIFICATE [c]', true],
    ['CREATE USER FOR CERTIFICATE, then broken', 'CREATE USER [u]\r\n  FOR CERTIFICATE [c]\r\nDROP TABL [x]', false],
    ['NOT FOR REPLICATION', 'ALTER TABLE [t] ADD CONSTRAINT [c] CHECK NOT FOR REPLICATION ([a] > 0)', true],
    ['NOT FOR REPLICATION, broken', 'ALTER TABLE [t] ADD CONSTRAINT [c] CHECK NOT FOR REPLICATION ([a] >)', false],
    ['FILLFACTOR', 'CREATE INDEX [i] ON [t] ([a])\r\nWITH FILLFACTOR = 80', true],
    ['FILLFACTOR, broken', 'CREATE INDEX [i] ON [t] ([a],)\r\nWITH FILLFACTOR = 80', false],
    ['index on a partition scheme', 'CREATE INDEX [i] ON [t] ([a])\r\nON [ps]([a])', true],
    ['index on a partition scheme, broken', 'CREATE INDEX [i] ON [t] ([a]\r\nON [ps]([a])', false],
    ['SET options', 'ALTER DATABASE [d]\r\nSET ANSI_NULLS ON, ANSI_PADDING ON', true],
    ['SET options, then broken', 'ALTER DATABASE [d]\r\nSET ANSI_NULLS ON, ANSI_PADDING ON\r\nGO\r\nSELECT (1', false],
    ['GO with a count and a comment cuts', 'SELECT 1\r\nGO 5 -- twice\r\nSELECT 2', true],
    ['a GO line inside a literal cuts it', 'INSERT INTO [t] VALUES (N\'a\r\nGO\r\nb\')', false],
    ['a joined GO line stays in its batch', 'INSERT INTO [t] VALUES (N\'a\'+NCHAR(13)+NCHAR(10)+N\'GO\')', true],
    [':r inside a literal', 'INSERT INTO [t] VALUES (N\'a\r\n:r evil.sql\')', false],
    ['EXIT inside a literal', 'INSERT INTO [t] VALUES (N\'a\r\n  exit(select 1)\')', false],
    ['a literal beyond ASCII keeps its N', "EXEC sp_dbcmptlevel N'Склад', 90", true],
    ['a literal beyond ASCII without N', "EXEC sp_dbcmptlevel 'Склад', 90", false],
    ['a file name beyond ASCII without N', "CREATE DATABASE [d] ON PRIMARY (NAME = [d], FILENAME = '/данные/склад.mdf')", false],
    ['names beyond ASCII need no N', "SELECT [Иван] FROM [склад] -- 'пётр'", true],
    ['!! inside a literal', 'INSERT INTO [t] VALUES (N\'a\n!! rm x\')', false],
    ['ON ERROR inside a literal', 'INSERT INTO [t] VALUES (N\'a\r\n on error exit\')', false],
];

// The read-back's own cases: literal, the text it must stand for, whether it does.
const LONG = 'x'.repeat(MAX_PLAIN);
const READ_BACK_SELF_TEST = [
    ['a doubled quote', "N'a''b'", "a'b", true],
    ['a quote after a line break, not doubled', "N'first line\nsecond'); DROP TABLE victim; --'",
        "first line\nsecond'); DROP TABLE victim; --", false],
    ['the same quote doubled', "N'first line\nsecond''); DROP TABLE victim; --'", "first line\nsecond'); DROP TABLE victim; --", true],
    ['a joined GO line', "N'a'+NCHAR(13)+NCHAR(10)+N'GO'", 'a\r\nGO', true],
    ['a GO line inside the constant', "N'a\r\nGO\r\nb'", 'a\r\nGO\r\nb', false],
    ['a :r line inside the constant', "N'a\n:r x'", 'a\n:r x', false],
    ['a backslash that ends a line is dropped', "N'C:\\\r\nx'", 'C:\\\r\nx', false],
    ['a constant without N', "'abc'", 'abc', false],
    ['another text', "N'ab'", 'abc', false],
    ['a join past 4,000 characters', `N'${LONG}'+NCHAR(10)+N'y'`, LONG + '\ny', false],
    ['a join past 4,000 characters from nvarchar(max)', `CAST(N'${LONG}' AS nvarchar(max))+NCHAR(10)+N'y'`, LONG + '\ny', true],
    ['NUL joined', "N'a'+NCHAR(0)+N'b'", 'a\u0000b', true],
    ['anything after the expression', "N'a' + 1", 'a', false],
];

if (selfTest) {
    let wrong = 0;
    for (const [name, text, parses] of SELF_TEST) {
        const errors = check(text);
        if ((errors === null) !== parses) {
            ++wrong;
            console.log(`WRONG ${name}: expected ${parses ? 'to parse' : 'to be refused'}\n  ${(errors || []).join('\n  ')}`);
        }
    }
    for (const [name, literal, text, reads] of READ_BACK_SELF_TEST) {
        const errors = readBack(literal, text);
        if ((errors === null) !== reads) {
            ++wrong;
            console.log(`WRONG ${name}: expected ${reads ? 'to read back' : 'to be refused'}\n  ${(errors || []).join('\n  ')}`);
        }
    }
    console.log(`${SELF_TEST.length + READ_BACK_SELF_TEST.length} cases, ${wrong} wrong`);
    process.exit(wrong ? 1 : 0);
}

const started = Date.now();
const seen = new Set();
let passed = 0;
let failed = 0;
let statements = 0;
let scripts = 0;

function report(where, text, errors) {
    ++failed;
    const shown = text.length > 2000 ? text.slice(0, 2000) + '\n...' : text;
    console.log(`REFUSED ${where}\n  ${errors.join('\n  ')}\n--- statement ---\n${shown}\n---`);
}

function checkOne(where, text) {
    if (text.trim() === '' || seen.has(text))
        return;
    seen.add(text);
    const errors = check(text);
    if (errors)
        report(where, text, errors);
    else
        ++passed;
}

const readLiterals = new Set();
let literals = 0;
function checkLiteral(where, literal, text) {
    const key = literal + '\u0000=' + text;
    if (readLiterals.has(key))
        return;
    readLiterals.add(key);
    ++literals;
    const errors = readBack(literal, text);
    if (errors)
        report(where, literal, errors);
    else
        ++passed;
}

for (const file of files(pinnedDir)) {
    const program = path.basename(path.dirname(file));
    if (file.endsWith('.jsonl')) {
        for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
            if (!line)
                continue;
            const record = JSON.parse(line);
            ++statements;
            if (record.text !== undefined)
                checkLiteral(`${program} ${record.test} (${record.at})`, record.sql, record.text);
            else
                checkOne(`${program} ${record.test} (${record.at})`, record.sql);
        }
    } else if (file.endsWith('.script')) {
        ++scripts;
        const name = path.basename(file);
        for (const batch of batches(decode(fs.readFileSync(file))))
            checkOne(`${program} script ${name}, line ${batch.line}`, batch.text);
    }
}

for (const [gap, uses] of gapUses)
    console.log(`known gap (${uses} texts): ${gap.form}: ${gap.reason}`);
console.log(`${statements} pinned statements and ${scripts} scripts, ${seen.size} distinct texts, ` +
            `${literals} distinct literals read back, ` +
            `${((Date.now() - started) / 1000).toFixed(1)} s`);
if (statements === 0 || scripts === 0) {
    console.log('Nothing pinned or kept was found: the tests that pin T-SQL did not run before this check.');
    process.exit(1);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
