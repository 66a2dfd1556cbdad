"""Reader and analysis of the query-builder dialect grammars (token files and grammar files).

Other tools import this module: read_grammar() gives a Grammar with its rules as small trees,
and analyse() adds nullability, FIRST and FOLLOW sets.

Token file (one entry a line, '#' starts a comment):
    class NAME [= N]          a token class (end-of-text must be 0)
    symbol NAME "TEXT" [= N]  a punctuation or operator token
    keyword WORD [= N]        a keyword (lower case), in table order
    keyword NAME "TEXT" [= N] a keyword whose text is no plain word ("~")
Kinds are numbered in file order from 0 unless '= N' fixes one.

Grammar file:
    %tokens FILE              the token file (relative to the grammar)
    %include FILE             another grammar; a rule defined again here replaces it
    %drop RULE ...            rules of an included grammar that this one does without
    %entry NAME RULE          one of the seven entry points
    %keywords NAME = KW ... ; a named keyword set, used as $NAME (alternatives of its keywords)
    Rule = form ;
Form elements: KEYWORD (capitals), "text" (punctuation, or a keyword by text), token-class
(lower case with hyphens), RuleName, [ X ], { X }, ( A | B ), empty. After an element of an
alternative: @Label names the alternative's decision; <...> annotations guard it:
    <when EXPR>        only when a parser or provider value holds (!Flag, Flag, Value >= N)
    <next K ...>       only when the next token is one of these
    <notnext K ...>    not when the next token is one of these
    <notsecond K ...>  not when the token after next is one of these
    <pastbrackets K ...> only when the first token after the run of "(" from the next one on is one of
                       these (a pruning for speed: left out with --no-prune)
    <afterclose>       when the next token is "(", only when the token after its matching ")" can follow
                       that ")" on this alternative (the set is computed; a pruning for speed, as above)
    <nottext "t" ...>  not when the next token's text is one of these (case-blind)
    <nottext $Name>    the same with a list the parser holds (member Name)
    <with Flag=VALUE>  sets a parser option for the extent of the alternative
    <states K ...>     the lookahead set a text states for entering the alternative
    <skip K ...>       the set it states for the paths that leave an option or repetition out
"""
import os
import re

ENTRY_NAMES = ["select", "object-name", "expression", "select-item", "condition", "from-object", "identifier"]


class GrammarError(Exception):
    pass


# ---- trees -------------------------------------------------------------

class Node:
    kind = ""


class Tok(Node):
    kind = "tok"

    def __init__(self, name, line):
        self.name, self.line = name, line


class Ref(Node):
    kind = "ref"

    def __init__(self, name, line):
        self.name, self.line = name, line


class Seq(Node):
    """One alternative: elements, optional label and annotations."""
    kind = "seq"

    def __init__(self, items, line):
        self.items, self.line = items, line
        self.label = None
        self.annots = []   # (name, args)


class Alt(Node):
    kind = "alt"

    def __init__(self, alts, line):
        self.alts, self.line = alts, line


class Opt(Node):
    kind = "opt"

    def __init__(self, body, line):
        self.body, self.line = body, line


class Rep(Node):
    kind = "rep"

    def __init__(self, body, line):
        self.body, self.line = body, line


# ---- tokens ------------------------------------------------------------

class TokenSet:
    def __init__(self):
        self.entries = []      # (category, name, text, kind)
        self.by_name = {}      # grammar name -> kind   (class name, KEYWORD, symbol text)
        self.keywords = []     # (text, kind) in table order
        self.cpp = {}          # kind -> C++ constant name

    def kind_of(self, name):
        return self.by_name.get(name)


def _cpp_class_name(name):
    return "tk" + "".join(p[:1].upper() + p[1:] for p in re.split(r"[-_]", name) if p)


def read_tokens(path):
    ts = TokenSet()
    next_kind = 0
    used = {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for lineno, raw in enumerate(lines, 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        m = re.match(r'^(class|symbol|keyword)\s+(\S+)(?:\s+"((?:[^"]|"")*)")?\s*(?:=\s*(\d+))?\s*(?:#.*)?$', line)
        if not m:
            raise GrammarError(f"{path}:{lineno}: cannot read '{line}'")
        cat, name, text, fixed = m.group(1), m.group(2), m.group(3), m.group(4)
        kind = int(fixed) if fixed is not None else next_kind
        if kind in used:
            raise GrammarError(f"{path}:{lineno}: kind {kind} given twice ({used[kind]} and {name})")
        used[kind] = name
        next_kind = kind + 1
        if cat == "class":
            if name == "end-of-text" and kind != 0:
                raise GrammarError(f"{path}:{lineno}: end-of-text must be kind 0")
            ts.by_name[name] = kind
            cpp = "tkEOF" if name == "end-of-text" else _cpp_class_name(name)
        elif cat == "symbol":
            if text is None:
                raise GrammarError(f"{path}:{lineno}: a symbol needs its text")
            ts.by_name['"' + text + '"'] = kind
            cpp = "tk" + name
        else:
            word = text if text is not None else name
            if word != word.lower():
                raise GrammarError(f"{path}:{lineno}: keyword '{word}' must be written in lower case")
            if any(ord(c) > 127 for c in word):
                raise GrammarError(f"{path}:{lineno}: keyword '{word}' is not plain ASCII")
            ts.keywords.append((word, kind))
            if text is None:
                ts.by_name[word.upper()] = kind
                cpp = "kw" + word.upper()
            else:
                ts.by_name['"' + text + '"'] = kind
                cpp = "kw" + name
        ts.entries.append((cat, name, text, kind))
        ts.cpp[kind] = cpp
    if 0 not in used:
        raise GrammarError(f"{path}: no end-of-text class")
    return ts


# ---- grammar -----------------------------------------------------------

class Grammar:
    def __init__(self):
        self.rules = {}        # name -> Seq or Alt (the rule's form)
        self.order = []        # rule names in definition order
        self.lines = {}
        self.entries = {}      # entry name -> rule
        self.keyword_sets = {}
        self.tokens = None
        self.path = None
        self.files = []        # every file read (for build dependencies)
        # filled by analyse()
        self.nullable = {}
        self.first = {}
        self.follow = {}


_TOKEN_RE = re.compile(r'\s*(?:(#[^\n]*)|("(?:[^"]|"")*")|(<(?:[^>"]|"(?:[^"]|"")*"|>=)*>)|(@\w+)|(\$\w+)|(%\w+)|([A-Za-z_.][\w./-]*)|(\d+)|([=;|()\[\]{}]))')


def _lex(text, path):
    out = []
    pos, line = 0, 1
    while pos < len(text):
        m = _TOKEN_RE.match(text, pos)
        if not m or m.end() == pos:
            rest = text[pos:].strip()
            if not rest:
                break
            raise GrammarError(f"{path}:{line}: cannot read '{rest[:20]}'")
        gi = next(i for i in range(1, 10) if m.group(i) is not None)
        line += text.count("\n", pos, m.start(gi))
        pos = m.end()
        if gi == 1:
            continue
        tok = m.group(gi)
        out.append((tok, line))
        line += tok.count("\n")
    return out


def read_grammar(path, _seen=None):
    g = Grammar()
    _read_into(g, path, _seen or set())
    _check_references(g)
    return g


def _read_into(g, path, seen):
    path = os.path.abspath(path)
    if path in seen:
        raise GrammarError(f"{path}: included twice")
    seen.add(path)
    g.files.append(path)
    if g.path is None:
        g.path = path
    base = os.path.dirname(path)
    with open(path, encoding="utf-8") as f:
        toks = _lex(f.read(), path)
    i = 0
    n = len(toks)

    def line_items(j, line):
        items = []
        while j < n and toks[j][1] == line:
            items.append(toks[j][0])
            j += 1
        return items, j

    while i < n:
        word, line = toks[i]
        if word.startswith("%"):
            items, i = line_items(i + 1, line)
            if word == "%tokens":
                tp = os.path.join(base, items[0])
                g.tokens = read_tokens(tp)
                g.files.append(os.path.abspath(tp))
            elif word == "%include":
                sub = Grammar()
                _read_into(sub, os.path.join(base, items[0]), seen)
                g.files.extend(f for f in sub.files if f not in g.files)
                if g.tokens is None:
                    g.tokens = sub.tokens
                for r in sub.order:
                    if r not in g.rules:
                        g.order.append(r)
                    g.rules[r] = sub.rules[r]
                    g.lines[r] = sub.lines[r]
                g.entries.update(sub.entries)
                g.keyword_sets.update(sub.keyword_sets)
            elif word == "%drop":
                for r in items:
                    if r not in g.rules:
                        raise GrammarError(f"{path}:{line}: %drop of rule {r}, which is not defined")
                    del g.rules[r]
                    del g.lines[r]
                    g.order.remove(r)
            elif word == "%entry":
                if len(items) != 2 or items[0] not in ENTRY_NAMES:
                    raise GrammarError(f"{path}:{line}: %entry takes one of {', '.join(ENTRY_NAMES)} and a rule")
                g.entries[items[0]] = items[1]
            elif word == "%keywords":
                j = i
                if len(items) < 2 or items[1] != "=":
                    raise GrammarError(f"{path}:{line}: %keywords NAME = KW ... ;")
                words = items[2:]
                while words and words[-1] != ";" and i < n:
                    more, i = line_items(i, toks[i][1])
                    words += more
                if not words or words[-1] != ";":
                    raise GrammarError(f"{path}:{line}: %keywords without ';'")
                g.keyword_sets[items[0]] = words[:-1]
                del j
            else:
                raise GrammarError(f"{path}:{line}: unknown directive {word}")
            continue
        if not re.match(r"^[A-Z][A-Za-z0-9]*$", word) or word.isupper():
            raise GrammarError(f"{path}:{line}: a rule name expected, found '{word}'")
        if i + 1 >= n or toks[i + 1][0] != "=":
            raise GrammarError(f"{path}:{line}: '=' expected after {word}")
        parser = _FormParser(toks, i + 2, path, g)
        form = parser.alternatives(";")
        i = parser.i + 1
        if word in g.rules and path == g.path and g.lines.get(word, ("", 0))[0] == path:
            raise GrammarError(f"{path}:{line}: rule {word} defined twice")
        if word not in g.rules:
            g.order.append(word)
        g.rules[word] = form
        g.lines[word] = (path, line)
    if g.tokens is None:
        raise GrammarError(f"{path}: no %tokens file")


def _is_keyword_word(w):
    return re.match(r"^[A-Z][A-Z0-9_]*$", w) is not None and (len(w) > 1 or True) and w.isupper()


class _FormParser:
    def __init__(self, toks, i, path, g):
        self.toks, self.i, self.path, self.g = toks, i, path, g

    def peek(self):
        if self.i >= len(self.toks):
            raise GrammarError(f"{self.path}: unexpected end of file")
        return self.toks[self.i]

    def alternatives(self, closer):
        line = self.peek()[1]
        alts = [self.sequence()]
        while self.peek()[0] == "|":
            self.i += 1
            alts.append(self.sequence())
        t, l = self.peek()
        if t != closer:
            raise GrammarError(f"{self.path}:{l}: '{closer}' expected, found '{t}'")
        if len(alts) == 1:
            return alts[0]
        return Alt(alts, line)

    def sequence(self):
        line = self.peek()[1]
        s = Seq([], line)
        while True:
            t, l = self.peek()
            if t in ("|", ")", "]", "}", ";"):
                break
            self.i += 1
            if t == "(":
                inner = self.alternatives(")")
                self.i += 1
                s.items.append(inner if isinstance(inner, Alt) else inner)
            elif t == "[":
                body = self.alternatives("]")
                self.i += 1
                s.items.append(Opt(_as_seq(body), l))
            elif t == "{":
                body = self.alternatives("}")
                self.i += 1
                s.items.append(Rep(_as_seq(body), l))
            elif t == "empty":
                pass
            elif t.startswith("@"):
                if s.label:
                    raise GrammarError(f"{self.path}:{l}: two labels on one alternative")
                s.label = t[1:]
            elif t.startswith("<"):
                parts = _split_annotation(t[1:-1])
                if not parts or parts[0] not in ("when", "next", "notnext", "notsecond", "pastbrackets", "afterclose", "nottext", "with",
                                                  "states", "skip"):
                    raise GrammarError(f"{self.path}:{l}: unknown annotation {t}")
                s.annots.append((parts[0], parts[1:], l))
            elif t.startswith("$"):
                words = self.g.keyword_sets.get(t[1:])
                if words is None:
                    raise GrammarError(f"{self.path}:{l}: unknown keyword set {t}")
                alts = []
                for w in words:
                    a = Seq([Tok(w, l)], l)
                    a.label = w.capitalize().replace("-", "")
                    alts.append(a)
                s.items.append(Alt(alts, l) if len(alts) > 1 else alts[0])
            elif t.startswith('"') or _is_keyword_word(t) or re.match(r"^[a-z][a-z0-9-]*$", t):
                s.items.append(Tok(t, l))
            elif re.match(r"^[A-Z][A-Za-z0-9]*$", t):
                s.items.append(Ref(t, l))
            else:
                raise GrammarError(f"{self.path}:{l}: cannot read '{t}'")
        return s


def _as_seq(node):
    if isinstance(node, Seq):
        return node
    s = Seq([node], node.line)
    return s


def _split_annotation(text):
    return re.findall(r'"(?:[^"]|"")*"|[^\s]+', text)


def _walk(node, fn):
    fn(node)
    if isinstance(node, Seq):
        for it in node.items:
            _walk(it, fn)
    elif isinstance(node, Alt):
        for a in node.alts:
            _walk(a, fn)
    elif isinstance(node, (Opt, Rep)):
        _walk(node.body, fn)


def _check_references(g):
    errors = []
    ts = g.tokens

    def check(node):
        if isinstance(node, Tok):
            if ts.kind_of(node.name) is None:
                errors.append(f"line {node.line}: unknown token {node.name}")
        elif isinstance(node, Seq):
            for (name, args, line) in node.annots:
                if name in ("next", "notnext", "notsecond", "pastbrackets", "states", "skip"):
                    for a in args:
                        if ts.kind_of(a) is None:
                            errors.append(f"line {line}: unknown token {a} in <{name}>")
    for r in g.order:
        _walk(g.rules[r], check)
    if errors:
        raise GrammarError("; ".join(errors))


# ---- analysis ----------------------------------------------------------

def analyse(g):
    """Nullability and FIRST sets of rules (fixpoint), FOLLOW sets of rules."""
    ts = g.tokens
    g.nullable = {r: False for r in g.order}
    g.first = {r: set() for r in g.order}
    changed = True
    while changed:
        changed = False
        for r in g.order:
            n = nullable(g, g.rules[r])
            f = first(g, g.rules[r])
            if n != g.nullable[r] or f != g.first[r]:
                g.nullable[r], g.first[r] = n, f
                changed = True
    g.follow = {r: set() for r in g.order}
    for e in g.entries.values():
        if e in g.follow:
            g.follow[e].add(0)
    changed = True
    while changed:
        changed = False
        for r in g.order:
            before = {k: len(v) for k, v in g.follow.items()}
            _follow_in(g, g.rules[r], set(g.follow[r]))
            if any(len(g.follow[k]) != before[k] for k in g.follow):
                changed = True
    del ts


def nullable(g, node):
    if isinstance(node, Tok):
        return False
    if isinstance(node, Ref):
        return g.nullable.get(node.name, False)
    if isinstance(node, Seq):
        return all(nullable(g, it) for it in node.items)
    if isinstance(node, Alt):
        return any(nullable(g, a) for a in node.alts)
    return True   # Opt, Rep


def first(g, node):
    if isinstance(node, Tok):
        return {g.tokens.kind_of(node.name)}
    if isinstance(node, Ref):
        return set(g.first.get(node.name, set()))
    if isinstance(node, Seq):
        return first_of_items(g, node.items)
    if isinstance(node, Alt):
        out = set()
        for a in node.alts:
            out |= first(g, a)
        return out
    return first(g, node.body)


def first_of_items(g, items):
    out = set()
    for it in items:
        out |= first(g, it)
        if not nullable(g, it):
            break
    return out


def items_nullable(g, items):
    return all(nullable(g, it) for it in items)


def _follow_in(g, node, after):
    """Adds to FOLLOW of every rule referenced in node; after: what may follow node."""
    if isinstance(node, Ref):
        if node.name in g.follow:
            g.follow[node.name] |= after
    elif isinstance(node, Seq):
        for i, it in enumerate(node.items):
            rest = node.items[i + 1:]
            f = first_of_items(g, rest)
            if items_nullable(g, rest):
                f |= after
            _follow_in(g, it, f)
    elif isinstance(node, Alt):
        for a in node.alts:
            _follow_in(g, a, after)
    elif isinstance(node, Opt):
        _follow_in(g, node.body, after)
    elif isinstance(node, Rep):
        _follow_in(g, node.body, after | first(g, node.body))


# ---- the token after a closing bracket ----------------------------------

def after_close(g, node, memo=None):
    """What may follow the ")" that matches a leading "(" of node: (tokens, ends), where ends
    says that the continuation after node may follow it too; None when it cannot be told
    (a bracket closed inside an option or repetition). Left recursion is refused by check(), so
    the walk through leading rules ends."""
    if memo is None:
        memo = {}
    open_kind, close_kind = g.tokens.kind_of('"("'), g.tokens.kind_of('")"')
    if isinstance(node, Tok):
        return set(), False
    if isinstance(node, Ref):
        if node.name not in memo:
            memo[node.name] = None
            memo[node.name] = after_close(g, g.rules[node.name], memo)
        return memo[node.name]
    if isinstance(node, Alt):
        out, ends = set(), False
        for a in node.alts:
            r = after_close(g, a, memo)
            if r is None:
                return None
            out |= r[0]
            ends = ends or r[1]
        return out, ends
    if isinstance(node, (Opt, Rep)):
        r = after_close(g, node.body, memo)
        if r is None:
            return None
        if isinstance(node, Rep) and r[1]:
            return r[0] | first(g, node.body), True
        return r
    out, ends = set(), False
    items = node.items
    for k, it in enumerate(items):
        if isinstance(it, Tok) and g.tokens.kind_of(it.name) == open_kind:
            r = _find_close(g, items[k + 1:], 1, open_kind, close_kind)
        else:
            r = after_close(g, it, memo)
            if r is not None and r[1]:
                rest = items[k + 1:]
                r = (r[0] | first_of_items(g, rest), items_nullable(g, rest))
        if r is None:
            return None
        out |= r[0]
        ends = ends or r[1]
        if not nullable(g, it):
            break
    return out, ends


def _find_close(g, items, level, open_kind, close_kind):
    """The tokens after the ")" that brings level to 0 in items (rules between are balanced)."""
    for j, it in enumerate(items):
        if isinstance(it, Tok):
            kind = g.tokens.kind_of(it.name)
            level += (kind == open_kind) - (kind == close_kind)
            if level == 0:
                rest = items[j + 1:]
                return first_of_items(g, rest), items_nullable(g, rest)
        elif isinstance(it, Alt):
            inner = [_balance(g, a.items, open_kind, close_kind) for a in it.alts]
            if all(b == 0 for b in inner):
                continue
            out, ends = set(), False
            rest = items[j + 1:]
            for a in it.alts:
                r = _find_close(g, a.items, level, open_kind, close_kind)
                if r is None:
                    return None
                out |= r[0]
                if r[1]:
                    out |= first_of_items(g, rest)
                    ends = ends or items_nullable(g, rest)
            return out, ends
        elif isinstance(it, (Opt, Rep)) and _balance(g, it.body.items, open_kind, close_kind) != 0:
            return None
    return None


def _balance(g, items, open_kind, close_kind):
    n = 0

    def count(node):
        nonlocal n
        if isinstance(node, Tok):
            kind = g.tokens.kind_of(node.name)
            n += (kind == open_kind) - (kind == close_kind)
    for it in items:
        _walk(it, count)
    return n


# ---- checks ------------------------------------------------------------

def check(g):
    """Answers (errors, warnings): undefined and unused rules, left recursion, empty
    repetition bodies, unused keywords, stated lookahead sets that differ from the computed."""
    errors, warnings = [], []
    refs = set()

    def collect(node):
        if isinstance(node, Ref):
            refs.add(node.name)
            if node.name not in g.rules:
                errors.append(f"undefined rule {node.name} (line {node.line})")
    for r in g.order:
        _walk(g.rules[r], collect)
    for e, r in g.entries.items():
        if r not in g.rules:
            errors.append(f"entry {e} names undefined rule {r}")
    roots = set(g.entries.values())
    for r in g.order:
        if r not in refs and r not in roots:
            errors.append(f"unused rule {r}")
    if errors:
        return errors, warnings
    analyse(g)
    # Left recursion: a rule reached again before any token is read.
    lead = {r: set() for r in g.order}

    def leading(node, out):
        """Adds rules referenced before the first token; answers whether node is nullable."""
        if isinstance(node, Tok):
            return False
        if isinstance(node, Ref):
            out.add(node.name)
            return g.nullable[node.name]
        if isinstance(node, Seq):
            for it in node.items:
                if not leading(it, out):
                    return False
            return True
        if isinstance(node, Alt):
            res = False
            for a in node.alts:
                res = leading(a, out) or res
            return res
        leading(node.body, out)
        return True
    for r in g.order:
        leading(g.rules[r], lead[r])
    for r in g.order:
        seen, stack = set(), list(lead[r])
        while stack:
            x = stack.pop()
            if x == r:
                errors.append(f"left recursion: {r} reaches itself before reading a token")
                break
            if x not in seen:
                seen.add(x)
                stack.extend(lead[x])
    ts = g.tokens
    names = {v: k for k, v in ts.by_name.items()}

    def show(kinds):
        return "{" + " ".join(sorted(names.get(k, str(k)) for k in kinds)) + "}"

    def visit(rule, node, cont_first, cont_nullable):
        if isinstance(node, Seq):
            for (name, args, line) in node.annots:
                stated = {ts.kind_of(a) for a in args} if name in ("states", "skip") else None
                if name == "states":
                    comp = first(g, node)
                    if nullable(g, node) and not cont_nullable:
                        comp |= cont_first
                    if stated != comp:
                        errors.append(f"{rule} line {line}: stated lookahead {show(stated)} differs from the computed "
                                      f"{show(comp)}: write the difference as a guard or drop the statement")
                elif name == "skip":
                    comp = set() if cont_nullable else cont_first
                    if stated != comp:
                        errors.append(f"{rule} line {line}: stated lookahead {show(stated)} for leaving it out differs "
                                      f"from the computed {show(comp)}: write the difference as a guard or drop it")
            for i, it in enumerate(node.items):
                rest = node.items[i + 1:]
                f = first_of_items(g, rest)
                rn = items_nullable(g, rest)
                if rn:
                    f |= cont_first
                visit(rule, it, f, rn and cont_nullable)
        elif isinstance(node, Alt):
            for a in node.alts:
                visit(rule, a, cont_first, cont_nullable)
        elif isinstance(node, Opt):
            visit(rule, node.body, cont_first, cont_nullable)
        elif isinstance(node, Rep):
            if nullable(g, node.body):
                errors.append(f"{rule} line {node.line}: the body of a repetition can be empty (it would loop for ever)")
            visit(rule, node.body, cont_first | first(g, node.body), cont_nullable)
    for r in g.order:
        visit(r, _as_seq(g.rules[r]), set(), True)
    used = set()

    def use(node):
        if isinstance(node, Tok):
            used.add(ts.kind_of(node.name))
    for r in g.order:
        _walk(g.rules[r], use)
    unused = [w for (w, k) in ts.keywords if k not in used]
    if unused:
        warnings.append("keywords no rule uses: " + " ".join(unused))
    return errors, warnings
