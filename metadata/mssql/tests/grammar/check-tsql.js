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
const KNOWN_GAPS = [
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
    if (used.length && syntaxErrors(rewritten).length === 0) {
        for (const gap of used)
            gapUses.set(gap, gapUses.get(gap) + 1);
        return null;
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
    console.log(`REFUSED ${where}\n  ${errors.slice(0, 3).join('\n  ')}\n--- statement ---\n${shown}\n---`);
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
