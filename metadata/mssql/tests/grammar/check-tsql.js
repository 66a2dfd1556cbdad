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

const [modulesDir, pinnedDir] = process.argv.slice(2);
if (!modulesDir || !pinnedDir) {
    console.error('usage: check-tsql.js <modules folder> <pinned folder>');
    process.exit(2);
}

// Valid T-SQL the grammar refuses. Each rewrite keeps the statement's meaning for the parser.
// A rewrite that drops a clause keeps the rest of the statement checked; a form the grammar has
// no rule for at all becomes "SELECT 1" (only that form: every other statement of the text is
// still parsed).
const ST = (head) => new RegExp(`(^|\\n)${head}[^]*?(?=\\r?\\nGO\\b|$)`, 'gi');
const KNOWN_GAPS = [
    { form: 'ON UPDATE ... ON DELETE', reason: 'a foreign key may name its update action first; the grammar takes ON DELETE first only',
      pattern: /ON UPDATE (NO ACTION|CASCADE|SET NULL|SET DEFAULT)(\s+)ON DELETE (NO ACTION|CASCADE|SET NULL|SET DEFAULT)/gi,
      rewrite: 'ON DELETE $3$2ON UPDATE $1' },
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
    { form: 'CREATE DEFAULT, CREATE RULE', reason: 'bound defaults and rules (older than DEFAULT and CHECK constraints) are not in the grammar',
      pattern: ST('CREATE (DEFAULT|RULE) \\S+ AS\\b'), rewrite: '$1SELECT 1' },
    { form: 'CREATE AGGREGATE', reason: 'CLR aggregates are not in the grammar', pattern: ST('CREATE AGGREGATE\\b'), rewrite: '$1SELECT 1' },
    { form: 'EXTERNAL NAME', reason: 'CLR types, functions, procedures and triggers are not in the grammar',
      pattern: ST('(CREATE|ALTER) (TYPE|FUNCTION|PROCEDURE|TRIGGER)\\b[^]*?\\bEXTERNAL NAME\\b'), rewrite: '$1SELECT 1' },
    { form: 'CREATE/DROP PARTITION FUNCTION or SCHEME', reason: 'partition functions and schemes are not in the grammar',
      pattern: ST('(CREATE|ALTER|DROP) PARTITION (FUNCTION|SCHEME)\\b'), rewrite: '$1SELECT 1' },
    { form: 'DROP STATISTICS', reason: 'not in the grammar', pattern: ST('DROP STATISTICS\\b'), rewrite: '$1SELECT 1' },
    { form: 'DDL trigger events', reason: 'triggers ON DATABASE or ON ALL SERVER FOR DDL events are not in the grammar',
      pattern: ST('(CREATE|ALTER) TRIGGER [^\\r\\n]* ON (DATABASE|ALL SERVER)\\b'), rewrite: '$1SELECT 1' },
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

// null when the text parses (directly or as a known gap), else the errors.
function check(text) {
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

// A script's batches: the text between lines that hold only GO.
function batches(script) {
    const out = [];
    const lines = script.split(/\r?\n/);
    let start = 0;
    for (let i = 0; i <= lines.length; ++i) {
        if (i === lines.length || /^\s*go\s*$/i.test(lines[i])) {
            const text = lines.slice(start, i).join('\r\n');
            if (text.trim() !== '')
                out.push({ line: start + 1, text });
            start = i + 1;
        }
    }
    return out;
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

for (const file of files(pinnedDir)) {
    const program = path.basename(path.dirname(file));
    if (file.endsWith('.jsonl')) {
        for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
            if (!line)
                continue;
            const record = JSON.parse(line);
            ++statements;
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
            `${((Date.now() - started) / 1000).toFixed(1)} s`);
if (statements === 0 || scripts === 0) {
    console.log('Nothing pinned or kept was found: the tests that pin T-SQL did not run before this check.');
    process.exit(1);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
