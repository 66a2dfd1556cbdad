#!/usr/bin/env python3
"""LALR(1) table generator for the project's statement grammars.

Reads a grammar file (yacc-like, described in README.md beside this script) with its
keyword, function and character-set lists, numbers the terminals, builds LALR(1) tables
(DeRemer-Pennello lookaheads), settles shift/reduce conflicts by precedence and fails on
any conflict that precedence does not settle. Writes one C++ source with the packed
lookup lists and the compacted tables.

Usage: lalr.py GRAMMAR OUTPUT.cpp [--namespace NS] [--report FILE]
"""
import os
import re
import sys

LOW_CODE, HIGH_CODE = 260, 842          # keyword codes
FUNC_LOW, FUNC_HIGH = 263, 834          # function codes
MAX_CODE = 843                          # codes above count as undefined terminals

REF_ACTIONS = {"table": 1, "call": 2, "procedure": 3, "function": 4, "end": 5}


class GrammarError(Exception):
    pass


class Grammar:
    def __init__(self):
        self.pinned = {}          # terminal -> code
        self.declared = []        # extra terminals (no keyword, no pinned code)
        self.prec = {}            # terminal -> (level, assoc)
        self.start = None
        self.keywords = []        # (word, terminal)
        self.functions = []
        self.charsets = []
        self.rules = []           # (lhs, [symbols], action, prec_terminal, line)
        self.nonterminals = []
        self.fallback = []        # keywords that stand for the fallback target where they have no action
        self.fallback_target = None
        self.context = []         # words the lexer reads as names that are keywords in some places

    # ---- reading -------------------------------------------------------
    def read(self, path):
        base = os.path.dirname(path)
        text = open(path, encoding="utf-8").read()
        tokens = self._tokenise(text)
        i = 0
        level = 0
        n = len(tokens)

        def expect_line_items(j, line):
            items = []
            while j < n and tokens[j][1] == line and not tokens[j][0].startswith("%"):
                items.append(tokens[j][0])
                j += 1
            return items, j

        while i < n and tokens[i][0].startswith("%"):
            word, line = tokens[i]
            i += 1
            if word == "%fallback":
                # %fallback TARGET WORD ...: runs on to the next directive
                j = i
                while j < n and not tokens[j][0].startswith("%"):
                    j += 1
                names = [t for t, _ in tokens[i:j] if t != "|"]
                self.fallback_target = names[0]
                self.fallback.extend(names[1:])
                i = j
                continue
            if word == "%context":
                # %context WORD ...: runs on to the next directive
                j = i
                while j < n and not tokens[j][0].startswith("%"):
                    j += 1
                self.context.extend(t for t, _ in tokens[i:j] if t != "|")
                i = j
                continue
            items, i = expect_line_items(i, line)
            if word == "%token":
                if len(items) == 2 and items[1].isdigit():
                    self.pinned[items[0]] = int(items[1])
                else:
                    self.declared.extend(items)
            elif word in ("%left", "%right", "%nonassoc"):
                level += 1
                for t in items:
                    self.prec[self._sym(t)] = (level, word[1:])
            elif word == "%start":
                self.start = items[0]
            elif word == "%keywords":
                self.keywords = self._read_list(os.path.join(base, items[0]), None)
            elif word == "%functions":
                self.functions = self._read_list(os.path.join(base, items[0]), items[1])
            elif word == "%charsets":
                self.charsets = [w for w, _ in self._read_list(os.path.join(base, items[0]), "")]
            elif word == "%%":
                break
            else:
                raise GrammarError(f"line {line}: unknown directive {word}")
        # rules
        while i < n:
            lhs, line = tokens[i]
            if not re.fullmatch(r"[a-z_][a-z0-9_]*", lhs) or i + 1 >= n or tokens[i + 1][0] != ":":
                raise GrammarError(f"line {line}: rule name and ':' expected at {lhs!r}")
            if lhs not in self.nonterminals:
                self.nonterminals.append(lhs)
            i += 2
            rhs, action, prec, rline = [], None, None, line
            while True:
                if i >= n:
                    raise GrammarError(f"line {line}: rule {lhs} does not end with ';'")
                tok, tline = tokens[i]
                i += 1
                if tok in ("|", ";"):
                    self.rules.append((lhs, rhs, action, prec, rline))
                    rhs, action, prec, rline = [], None, None, tline
                    if tok == ";":
                        break
                elif tok == "%prec":
                    prec = self._sym(tokens[i][0])
                    i += 1
                elif tok == "%empty":
                    pass
                elif tok.startswith("{"):
                    parts = tok[1:-1].split()
                    if not parts or parts[0] not in REF_ACTIONS:
                        raise GrammarError(f"line {tline}: unknown action {tok}")
                    nums = [int(p) for p in parts[1:]]
                    action = (parts[0], nums[0] if nums else 0, nums[1] if len(nums) > 1 else 0)
                else:
                    rhs.append(self._sym(tok))
        if self.start is None and self.nonterminals:
            self.start = self.nonterminals[0]

    @staticmethod
    def _sym(tok):
        if tok.startswith("'"):
            body = tok[1:-1]
            if body.startswith("\\"):
                body = {"\\\\": "\\", "\\'": "'"}[body]
            if len(body) != 1:
                raise GrammarError(f"character terminal {tok} must be one byte")
            return "'" + body + "'"
        return tok

    @staticmethod
    def _tokenise(text):
        out = []
        pat = re.compile(r"\s+|#[^\n]*|'(?:\\.|[^'\\])'|\{[^}]*\}|%%|%[a-z]+|[A-Za-z_][A-Za-z0-9_.-]*|\d+|[:|;]")
        pos, line = 0, 1
        while pos < len(text):
            m = pat.match(text, pos)
            if not m:
                raise GrammarError(f"line {line}: cannot read {text[pos:pos + 20]!r}")
            s = m.group(0)
            if not s.isspace() and not s.startswith("#"):
                out.append((s, line))
            line += s.count("\n")
            pos = m.end()
        return out

    @staticmethod
    def _read_list(path, default):
        items = []
        for raw in open(path, encoding="utf-8"):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split()
            term = parts[1] if len(parts) > 1 else (parts[0] if default is None else default)
            items.append((parts[0], term))
        return items


# ---- terminal numbering ------------------------------------------------
def number_terminals(g):
    codes = {}
    for t, c in g.pinned.items():
        codes[t] = c
    kw_terms = {t for _, t in g.keywords}
    fn_terms = {t for _, t in g.functions}
    wanted = set(kw_terms) | set(fn_terms) | set(g.declared)
    unknown = set(g.fallback) - wanted - set(g.pinned)
    if unknown:
        raise GrammarError("fallback names that are no terminals: " + ", ".join(sorted(unknown)))
    used = {s for _, rhs, _, _, _ in g.rules for s in rhs if not s.startswith("'") and s not in g.nonterminals}
    used |= {p for _, _, _, p, _ in g.rules if p}
    clash = set(g.context) & (wanted | set(codes))
    if clash:
        raise GrammarError("context words that are also keywords or tokens: " + ", ".join(sorted(clash)))
    if len(set(g.context)) != len(g.context):
        raise GrammarError("a context word is named twice")
    unknown = used - wanted - set(codes) - set(g.prec) - set(g.context)
    if unknown:
        raise GrammarError("undeclared symbols: " + ", ".join(sorted(unknown)))
    taken = set(codes.values())
    free = [c for c in range(LOW_CODE, HIGH_CODE + 1) if c not in taken]
    rest = sorted(wanted - set(codes))
    if len(rest) > len(free):
        raise GrammarError(f"{len(rest)} terminals need codes but only {len(free)} are free")
    # Pinned codes sit high (ELSE .. BETWEEN); the others fill the free codes in name order.
    for t, c in zip(rest, free):
        codes[t] = c
    # Context words come past the lexer's codes, so adding one moves no keyword's code.
    for k, t in enumerate(g.context):
        codes[t] = MAX_CODE + 1 + k
    for w, t in g.keywords:
        if not LOW_CODE <= codes[t] <= HIGH_CODE:
            raise GrammarError(f"keyword {w} got code {codes[t]}")
    for w, t in g.functions:
        if not FUNC_LOW <= codes[t] <= FUNC_HIGH:
            raise GrammarError(f"function {w} got code {codes[t]}")
    return codes


# ---- LALR(1) -----------------------------------------------------------
class Tables:
    def __init__(self, g, codes):
        self.g = g
        self.codes = codes
        # symbol numbering: terminals by code (0 = end marker; context words from MAX_CODE + 1),
        # nonterminals after them
        self.first_nt = MAX_CODE + 1 + len(g.context)
        self.nts = ["$accept"] + g.nonterminals
        self.nt_index = {nt: self.first_nt + i for i, nt in enumerate(self.nts)}
        self.rules = [(self.nt_index["$accept"], [self.nt_index[g.start], 0], None, None, 0)]
        for lhs, rhs, action, prec, line in g.rules:
            syms = [self.sym_id(s) for s in rhs]
            self.rules.append((self.nt_index[lhs], syms, action, prec, line))

    def sym_id(self, s):
        if s.startswith("'"):
            return ord(s[1])
        if s in self.nt_index:
            return self.nt_index[s]
        return self.codes[s]

    def is_nt(self, s):
        return s >= self.first_nt

    def name(self, s):
        if self.is_nt(s):
            return self.nts[s - self.first_nt]
        if s == 0:
            return "$end"
        if s < 256:
            return repr(chr(s))
        for t, c in self.codes.items():
            if c == s:
                return t
        return str(s)

    def build(self):
        rules = self.rules
        nts = len(self.nts)
        by_lhs = [[] for _ in range(nts)]
        for r, (lhs, _, _, _, _) in enumerate(rules):
            by_lhs[lhs - self.first_nt].append(r)
        for i, lst in enumerate(by_lhs):
            if not lst:
                raise GrammarError(f"nonterminal {self.nts[i]} has no rules")
        # nullable
        nullable = [False] * nts
        changed = True
        while changed:
            changed = False
            for lhs, rhs, _, _, _ in rules:
                k = lhs - self.first_nt
                if not nullable[k] and all(self.is_nt(s) and nullable[s - self.first_nt] for s in rhs):
                    nullable[k] = changed = True
        self.nullable = nullable
        # closure: for each nonterminal, the rules reachable at dot 0
        direct = [set() for _ in range(nts)]
        for lhs, rhs, _, _, _ in rules:
            if rhs and self.is_nt(rhs[0]):
                direct[lhs - self.first_nt].add(rhs[0] - self.first_nt)
        reach = []
        for a in range(nts):
            seen = {a}
            stack = [a]
            while stack:
                x = stack.pop()
                for y in direct[x]:
                    if y not in seen:
                        seen.add(y)
                        stack.append(y)
            reach.append(tuple(r for y in sorted(seen) for r in by_lhs[y]))
        # LR(0) states: kernels are tuples of (rule, dot)
        states = []
        index = {}
        transitions = []   # per state: {symbol: target}
        start = ((0, 0),)
        index[start] = 0
        states.append(start)
        work = 0
        while work < len(states):
            kernel = states[work]
            items = list(kernel)
            added = set()
            for r, d in kernel:
                rhs = rules[r][1]
                if d < len(rhs) and self.is_nt(rhs[d]):
                    for rr in reach[rhs[d] - self.first_nt]:
                        if rr not in added:
                            added.add(rr)
                            items.append((rr, 0))
            moves = {}
            for r, d in items:
                rhs = rules[r][1]
                if d < len(rhs):
                    moves.setdefault(rhs[d], []).append((r, d + 1))
            trans = {}
            for sym, kern in moves.items():
                kern = tuple(sorted(kern))
                tgt = index.get(kern)
                if tgt is None:
                    tgt = len(states)
                    index[kern] = tgt
                    states.append(kern)
                trans[sym] = tgt
            transitions.append(trans)
            work += 1
        self.states = states
        self.trans = transitions
        nstates = len(states)
        # reductions per state (complete items, kernel or empty closure rules)
        reductions = []
        for s, kernel in enumerate(states):
            red = [r for r, d in kernel if d == len(rules[r][1])]
            for r, d in kernel:
                rhs = rules[r][1]
                if d < len(rhs) and self.is_nt(rhs[d]):
                    for rr in reach[rhs[d] - self.first_nt]:
                        if not rules[rr][1] and rr not in red:
                            red.append(rr)
            reductions.append(red)
        # DeRemer-Pennello lookaheads over the nonterminal transitions
        nt_trans = []
        nt_trans_index = {}
        for s in range(nstates):
            for sym, tgt in transitions[s].items():
                if self.is_nt(sym):
                    nt_trans_index[(s, sym)] = len(nt_trans)
                    nt_trans.append((s, sym))
        n = len(nt_trans)
        dr = [0] * n
        reads = [[] for _ in range(n)]
        for i, (p, a) in enumerate(nt_trans):
            r = transitions[p][a]
            bits = 0
            for sym in transitions[r]:
                if not self.is_nt(sym):
                    bits |= 1 << sym
                elif nullable[sym - self.first_nt]:
                    reads[i].append(nt_trans_index[(r, sym)])
            dr[i] = bits
        read_sets = digraph(n, reads, dr)
        includes = [[] for _ in range(n)]
        lookback = {}
        for i, (p, b) in enumerate(nt_trans):
            for r in by_lhs[b - self.first_nt]:
                rhs = rules[r][1]
                q = p
                for k, sym in enumerate(rhs):
                    if self.is_nt(sym):
                        rest_nullable = all(self.is_nt(x) and nullable[x - self.first_nt] for x in rhs[k + 1:])
                        if rest_nullable:
                            includes[nt_trans_index[(q, sym)]].append(i)
                    q = transitions[q][sym]
                lookback.setdefault((q, r), []).append(i)
        follow = digraph(n, includes, read_sets)
        self.debug = (nt_trans, includes, read_sets, lookback)
        self.lookahead = {}
        for s in range(nstates):
            for r in reductions[s]:
                bits = 0
                for i in lookback.get((s, r), ()):
                    bits |= follow[i]
                self.lookahead[(s, r)] = bits
        self.reductions = reductions

    def resolve(self):
        rules = self.rules
        # precedence-only names (used after %prec) never reach the tables
        pseudo = {}
        prec = {}
        for name, v in self.g.prec.items():
            if name.startswith("'"):
                prec[ord(name[1])] = v
            elif name in self.codes:
                prec[self.codes[name]] = v
            else:
                pseudo[name] = v
        rule_prec = []
        for lhs, rhs, action, p, line in rules:
            if p:
                rule_prec.append(pseudo[p] if p in pseudo else prec.get(self.sym_id(p)))
            else:
                rp = None
                for s in rhs:
                    if not self.is_nt(s) and s in prec:
                        rp = prec[s]
                rule_prec.append(rp)
        conflicts = []
        self.actions = []   # per state: {terminal: value} value>0 shift to state value-1... encoded later
        for s in range(len(self.states)):
            act = {}
            for sym, tgt in self.trans[s].items():
                if not self.is_nt(sym):
                    act[sym] = ("s", tgt)
            for r in self.reductions[s]:
                bits = self.lookahead[(s, r)]
                t = 0
                while bits:
                    if bits & 1:
                        cur = act.get(t)
                        if cur is None:
                            act[t] = ("r", r)
                        elif cur[0] == "r":
                            conflicts.append(f"state {s}: reduce/reduce on {self.name(t)} between "
                                             f"{self.rule_text(cur[1])} and {self.rule_text(r)}")
                            if r < cur[1]:
                                act[t] = ("r", r)
                        else:
                            tp = prec.get(t)
                            rp = rule_prec[r]
                            if tp is None or rp is None:
                                conflicts.append(f"state {s}: shift/reduce on {self.name(t)} with "
                                                 f"{self.rule_text(r)}\n    items: " + "; ".join(
                                                     self.item_text(it) for it in self.states[s]))
                            elif rp[0] > tp[0] or (rp[0] == tp[0] and rp[1] == "left"):
                                act[t] = ("r", r)
                            elif rp[0] == tp[0] and rp[1] == "nonassoc":
                                act[t] = ("e", 0)
                    bits >>= 1
                    t += 1
            self.actions.append({k: v for k, v in act.items() if v[0] != "e"})
        return conflicts

    def rule_text(self, r):
        lhs, rhs, _, _, line = self.rules[r]
        return f"{self.name(lhs)}: {' '.join(self.name(s) for s in rhs) or '%empty'} (line {line})"

    def item_text(self, item):
        r, d = item
        lhs, rhs, _, _, _ = self.rules[r]
        names = [self.name(s) for s in rhs]
        names.insert(d, ".")
        return f"{self.name(lhs)}: {' '.join(names)}"


def digraph(n, edges, initial):
    """Least fixed point F(x) = initial(x) | F(y) for every edge x -> y (DeRemer and Pennello's
    traversal, iterative so that long chains need no deep recursion)."""
    result = list(initial)
    mark = [0] * n
    done = n + 1
    stack = []
    for start in range(n):
        if mark[start]:
            continue
        stack.append(start)
        mark[start] = len(stack)
        work = [(start, 0, len(stack))]
        while work:
            x, k, depth = work[-1]
            succ = edges[x]
            if k < len(succ):
                work[-1] = (x, k + 1, depth)
                y = succ[k]
                if mark[y] == 0:
                    stack.append(y)
                    mark[y] = len(stack)
                    work.append((y, 0, len(stack)))
                    continue
                mark[x] = min(mark[x], mark[y])
                result[x] |= result[y]
                continue
            work.pop()
            if mark[x] == depth:
                while True:
                    y = stack.pop()
                    mark[y] = done
                    result[y] = result[x]
                    if y == x:
                        break
            if work:
                p = work[-1][0]
                mark[p] = min(mark[p], mark[x])
                result[p] |= result[x]
    return result


# ---- output ------------------------------------------------------------
def packed(entries):
    """Name bytes followed by the code's two bytes, high byte first, as C string pieces."""
    out = []
    for name, code in entries:
        b = name.encode("ascii") + bytes([code >> 8, code & 0xFF])
        out.append("".join(chr(c) if 0x20 < c < 0x7F and chr(c) not in '"\\?' else "\\%03o" % c for c in b))
    lines = []
    line = ""
    for piece in out:
        if len(line) + len(piece) > 100:
            lines.append('"' + line + '"')
            line = ""
        line += piece
    lines.append('"' + line + '"')
    return "\n    ".join(lines)


def c_array(ctype, name, values):
    body = []
    line = ""
    for v in values:
        s = str(v) + ","
        if len(line) + len(s) > 110:
            body.append(line)
            line = ""
        line += s
    body.append(line)
    return f"const {ctype} {name}[{max(len(values), 1)}] = {{\n" + "\n".join(body) + "\n};\n"


def emit(t, out_path, namespace):
    g = t.g
    codes = t.codes
    nstates = len(t.states)
    # action rows: shifts and reductions by terminal; the most frequent reduction becomes the default
    fallback_codes = {codes[t] for t in g.fallback}
    fallback_target = codes[g.fallback_target] if g.fallback_target else None
    # A context word's reduction stays explicit where the token it is read from (a name, or the
    # first word of a pair) has an entry of its own: there it must not take that entry.
    keyword_terms = {w: t for w, t in g.keywords}
    ident_code = codes.get("IDENT")
    context_from = {}
    for w in g.context:
        first = w.split(".")[0]
        context_from[codes[w]] = codes[keyword_terms[first]] if "." in w and first in keyword_terms else ident_code
    act_index, act_code, act_value, default_red = [0], [], [], []
    for s in range(nstates):
        row = t.actions[s]
        counts = {}
        for v in row.values():
            if v[0] == "r":
                counts[v[1]] = counts.get(v[1], 0) + 1
        dflt = max(counts, key=lambda r: (counts[r], -r)) if counts else -1
        default_red.append(dflt + 1)
        for term in sorted(row):
            kind, val = row[term]
            # A keyword read as a name where it has no entry must not lose its own reduction.
            keeps_own = term in fallback_codes and fallback_target in row and row[fallback_target] != row[term]
            own_entry = term in context_from and context_from[term] in row
            if kind == "r" and val == dflt and not keeps_own and not own_entry:
                continue
            act_code.append(term)
            # shift: state + 1 (positive); reduce: -(rule + 1)
            act_value.append(val + 1 if kind == "s" else -(val + 1))
        act_index.append(len(act_code))
    # goto lists per nonterminal: (from, to) sorted by from, with the most frequent target as default
    nnt = len(t.nts)
    goto_lists = [[] for _ in range(nnt)]
    for s in range(nstates):
        for sym, tgt in t.trans[s].items():
            if t.is_nt(sym):
                goto_lists[sym - t.first_nt].append((s, tgt))
    goto_index, goto_from, goto_to, goto_default = [0], [], [], []
    for lst in goto_lists:
        counts = {}
        for _, tgt in lst:
            counts[tgt] = counts.get(tgt, 0) + 1
        dflt = max(counts, key=lambda x: (counts[x], -x)) if counts else 0
        goto_default.append(dflt)
        for s, tgt in sorted(lst):
            if tgt != dflt:
                goto_from.append(s)
                goto_to.append(tgt)
        goto_index.append(len(goto_from))
    rule_lhs = [lhs - t.first_nt for lhs, _, _, _, _ in t.rules]
    rule_len = [len(rhs) for _, rhs, _, _, _ in t.rules]
    rule_action = []
    for _, rhs, action, _, line in t.rules:
        if action:
            kind, name_pos, qual_pos = action
            if name_pos > len(rhs) or qual_pos > len(rhs):
                raise GrammarError(f"line {line}: action position beyond the rule")
            rule_action.append(REF_ACTIONS[kind] | name_pos << 4 | qual_pos << 10)
        else:
            rule_action.append(0)
    fallback = sorted({codes[t] for t in g.fallback})
    assert max(rule_len) < 256 and nstates < 32767 and len(t.rules) < 32767
    kw = [(w, codes[term]) for w, term in g.keywords]
    fn = [(w, codes[term]) for w, term in g.functions]
    cs = [(w, 1) for w in g.charsets]
    for lst in (kw, fn, cs):
        names = [w for w, _ in lst]
        if names != sorted(names, key=lambda x: x.encode()):
            raise GrammarError("a word list is not in byte order")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("// Generated by tools/lalr/lalr.py from the MySQL statement grammar; do not edit.\n")
        f.write('#include "metadata/mysql/MyGrammarTables.h"\n\n')
        f.write(f"namespace {namespace} {{\n\n")
        f.write(f"extern const char kMyKeywordsPacked[] =\n    {packed(kw)};\n")
        f.write(f"extern const unsigned kMyKeywordsPackedSize = {sum(len(w) + 2 for w, _ in kw)};\n")
        f.write(f"extern const char kMyFunctionsPacked[] =\n    {packed(fn)};\n")
        f.write(f"extern const unsigned kMyFunctionsPackedSize = {sum(len(w) + 2 for w, _ in fn)};\n")
        f.write(f"extern const char kMyCharsetsPacked[] =\n    {packed(cs)};\n")
        f.write(f"extern const unsigned kMyCharsetsPackedSize = {sum(len(w) + 2 for w, _ in cs)};\n\n")
        f.write("namespace {\n")
        f.write(c_array("std::uint32_t", "kActionIndex", act_index))
        f.write(c_array("std::uint16_t", "kActionCode", act_code))
        f.write(c_array("std::int16_t", "kActionValue", act_value))
        f.write(c_array("std::uint16_t", "kDefaultReduce", default_red))
        f.write(c_array("std::uint32_t", "kGotoIndex", goto_index))
        f.write(c_array("std::uint16_t", "kGotoFrom", goto_from))
        f.write(c_array("std::uint16_t", "kGotoTo", goto_to))
        f.write(c_array("std::uint16_t", "kGotoDefault", goto_default))
        f.write(c_array("std::uint16_t", "kRuleLhs", rule_lhs))
        f.write(c_array("std::uint8_t", "kRuleLength", rule_len))
        f.write(c_array("std::uint16_t", "kRuleAction", rule_action))
        f.write(c_array("std::uint16_t", "kFallbackCode", fallback))
        context = sorted((w, codes[w]) for w in g.context)
        f.write(f"const char* const kContextWord[{max(len(context), 1)}] = {{\n")
        f.write("".join(f'    "{w}",\n' for w, _ in context) or '    "",\n')
        f.write("};\n")
        f.write(c_array("std::uint16_t", "kContextCode", [c for _, c in context]))
        f.write("} // namespace\n\n")
        f.write("extern const TMyGrammarTables kMyGrammarTables = {\n")
        f.write(f"    {nstates}, {len(t.rules)}, {nnt}, {MAX_CODE},\n")
        f.write("    kActionIndex, kActionCode, kActionValue, kDefaultReduce,\n")
        f.write("    kGotoIndex, kGotoFrom, kGotoTo, kGotoDefault,\n")
        f.write("    kRuleLhs, kRuleLength, kRuleAction,\n")
        target = codes[g.fallback_target] if g.fallback_target else 0
        f.write(f"    {len(fallback)}, kFallbackCode, {target},\n")
        f.write(f"    {len(context)}, kContextWord, kContextCode,\n}};\n\n")
        f.write(f"}} // namespace {namespace}\n")
    return nstates


def main(argv):
    args = list(argv[1:])
    namespace = "orvex"
    report = None
    if "--namespace" in args:
        k = args.index("--namespace")
        namespace = args[k + 1]
        del args[k:k + 2]
    if "--report" in args:
        k = args.index("--report")
        report = args[k + 1]
        del args[k:k + 2]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        g = Grammar()
        g.read(args[0])
        codes = number_terminals(g)
        t = Tables(g, codes)
        t.build()
        conflicts = t.resolve()
        if conflicts:
            # one line per state and rule, with the terminals involved
            groups = {}
            for c in conflicts:
                head, _, items = c.partition("\n")
                m = re.match(r"(state \d+): (\S+) on (.+?) (?:with|between) (.*)", head)
                key = (m.group(1), m.group(2), m.group(4)) if m else (head, "", "")
                groups.setdefault(key, [[], items])[0].append(m.group(3) if m else "")
            for (state, kind, rule), (terms, items) in list(groups.items())[:60]:
                print(f"{args[0]}: {state}: {kind} with {rule} on {' '.join(terms[:12])}"
                      f"{' ...' if len(terms) > 12 else ''}{items}", file=sys.stderr)
            print(f"{args[0]}: {len(conflicts)} conflicts not settled by precedence", file=sys.stderr)
            return 1
        nstates = emit(t, args[1] + ".tmp", namespace)
        os.replace(args[1] + ".tmp", args[1])
        if report:
            with open(report, "w", encoding="utf-8") as f:
                f.write(f"{len(t.rules)} rules, {nstates} states\n")
                # keywords read as themselves in a state where a name would also do
                if g.fallback_target:
                    target = codes[g.fallback_target]
                    shadow = {}
                    for s, row in enumerate(t.actions):
                        if target in row:
                            for name in g.fallback:
                                if codes[name] in row and row[codes[name]] != row[target]:
                                    shadow.setdefault(name, []).append(s)
                    for name, states in sorted(shadow.items()):
                        f.write(f"shadow {name}: {len(states)} states, e.g. " + " || ".join(
                            t.item_text(t.states[x][0]) for x in states[:3]) + "\n")
                for term, code in sorted(codes.items(), key=lambda x: x[1]):
                    f.write(f"{code} {term}\n")
    except GrammarError as e:
        print(f"{args[0]}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
