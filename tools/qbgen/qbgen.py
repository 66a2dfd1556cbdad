#!/usr/bin/env python3
"""Recogniser generator of the query-builder dialects (Python 3, standard library only).

    qbgen.py check GRAMMAR
        undefined and unused rules, left recursion, repetitions whose body can be empty,
        stated lookahead sets that differ from the computed ones (errors); keywords of the
        token file that no rule uses (listed).
    qbgen.py generate GRAMMAR OUTDIR --name NAME --namespace NS [--no-prune] [--compare DIR]
        writes OUTDIR/<NAME>Grammar.h and .cpp: the kind enum and keyword table, named decision
        constants, one recogniser per rule on the way-point runtime and one replay per rule.
        With --compare, the files are compared with those in DIR and a difference fails,
        naming the stale file and the command that refreshes it.

The grammar notation is described in grammar.py.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import grammar as gr  # noqa: E402
from grammar import Tok, Ref, Seq, Alt, Opt, Rep  # noqa: E402

ENTRY_SLOTS = [
    ("select", "SelectStatement", "TastNode"),
    ("object-name", "ObjectName", "TSQLQualifiedName"),
    ("expression", "Expression", "TastNode"),
    ("select-item", "SelectItem", "TastNode"),
    ("condition", "SearchCondition", "TastNode"),
    ("from-object", "FromObject", "TSQLFromSource"),
    ("identifier", "Identifier", "TastTokenIdentifier"),
]
FLAGS = {"RequireLeftOperand": "RequireLeftOperand", "LeftOperandIsCondition": "LeftOperandIsCondition",
         "ServerMajorVersion": "ServerMajorVersion", "DenyIntoClause": "ProviderDenyIntoClause()"}
BOOL_FLAGS = ("RequireLeftOperand", "LeftOperandIsCondition")


def camel(text):
    return "".join(p[:1].upper() + p[1:].lower() for p in re.split(r"[-_\s]", text) if p)


class Emitter:
    def __init__(self, g, name, namespace, prune):
        self.g, self.name, self.ns, self.prune = g, name, namespace, prune
        self.ts = g.tokens
        self.sets = {}        # frozenset -> constant name
        self.texts = {}       # tuple of texts -> constant name
        self.labels = {}      # rule -> {label: value}
        self.choices = {}     # tuple of kinds -> constant name (groups of single tokens)
        self.rule_index = {r: i for i, r in enumerate(g.order)}

    # ---- sets
    def kinds(self, names):
        return {self.ts.kind_of(n) for n in names}

    def set_name(self, kinds):
        key = frozenset(kinds)
        if key not in self.sets:
            self.sets[key] = f"S{len(self.sets)}"
        return self.sets[key]

    def keep(self, lst, kinds):
        if kinds is None:
            return f"!{lst}.Empty()"
        if len(kinds) == 1:
            return f"KeepIfNextIs({lst}, {self.ts.cpp[next(iter(kinds))]})"
        return f"KeepIfNextIn({lst}, {self.set_name(kinds)})"

    def enter_set(self, node, cont_first, cont_nullable):
        if not self.prune:
            return None
        if not gr.nullable(self.g, node):
            return gr.first(self.g, node)
        if not cont_nullable:
            return gr.first(self.g, node) | cont_first
        return None

    def skip_set(self, cont_first, cont_nullable):
        if not self.prune or cont_nullable:
            return None
        return cont_first

    # ---- guards
    def guards(self, seq, lst, rule=None, cf=frozenset(), cn=True):
        out, scopes = [], []
        for (name, args, line) in seq.annots:
            if name == "when":
                out.append("(" + self.condition(args, line) + ")")
            elif name == "next":
                out.append(self.keep(lst, self.kinds(args)))
            elif name == "notnext":
                out.append(f"DropIfNextIn({lst}, {self.set_name(self.kinds(args))})")
            elif name == "notsecond":
                out.append(f"DropIfSecondNextIn({lst}, {self.set_name(self.kinds(args))})")
            elif name == "pastbrackets":
                if not self.prune:
                    continue  # a pruning for speed only, not a guard
                bracket = self.ts.cpp[self.ts.kind_of('"("')]
                out.append(f"KeepIfPastBracketsIn({lst}, {bracket}, {self.set_name(self.kinds(args))})")
            elif name == "afterclose":
                if not self.prune:
                    continue  # a pruning for speed only, as above
                after = gr.after_close(self.g, seq)
                if after is None:
                    raise gr.GrammarError(f"line {line}: <afterclose>: the bracket's closing ')' cannot be found")
                kinds, ends = after
                if ends:
                    kinds = kinds | cf | (self.g.follow[rule] if cn else set())
                bracket = self.ts.cpp[self.ts.kind_of('"("')]
                close = self.ts.cpp[self.ts.kind_of('")"')]
                out.append(f"KeepIfAfterCloseIn({lst}, {bracket}, {close}, {self.set_name(kinds)})")
            elif name == "nottext" and len(args) == 1 and args[0].startswith("$"):
                out.append(f"DropIfNextTextIn({lst}, {args[0][1:]})")
            elif name == "nottext":
                key = tuple(a[1:-1].replace('""', '"') for a in args)
                if key not in self.texts:
                    self.texts[key] = f"T{len(self.texts)}"
                out.append(f"DropIfNextTextIn({lst}, {self.texts[key]})")
            elif name == "with":
                m = re.match(r"^(\w+)=(true|false)$", "".join(args))
                if not m or m.group(1) not in BOOL_FLAGS:
                    raise gr.GrammarError(f"line {line}: <with Flag=true|false> takes one of {', '.join(BOOL_FLAGS)}")
                scopes.append(f"TqbFlagScope with{len(scopes)}({m.group(1)}, {m.group(2)});")
        return out, scopes

    def condition(self, args, line):
        text = " ".join(args)
        m = re.match(r"^(!?)(\w+)$", text) or re.match(r"^()(\w+) (>=|<=|==|!=|<|>) (\d+)$", text)
        if not m or m.group(2) not in FLAGS:
            raise gr.GrammarError(f"line {line}: <when {text}>: a flag of {', '.join(FLAGS)} or a comparison with a number")
        if len(m.groups()) == 2:
            return m.group(1) + FLAGS[m.group(2)]
        return f"{FLAGS[m.group(2)]} {m.group(3)} {m.group(4)}"

    # ---- labels
    def label_of(self, rule, seq, line):
        if seq.label:
            return seq.label
        if not seq.items:
            return "Empty"
        it = seq.items[0]
        if isinstance(it, Ref):
            return it.name
        if isinstance(it, Tok):
            n = it.name
            if n.startswith('"'):
                kind = self.ts.kind_of(n)
                return self.ts.cpp[kind][2:]
            if n.isupper():
                return camel(n)
            return camel(n)
        raise gr.GrammarError(f"{rule} line {line}: an alternative that begins with a group needs an @Label")

    def register_labels(self, rule, alt):
        table = self.labels.setdefault(rule, {})
        for i, a in enumerate(alt.alts):
            lab = self.label_of(rule, a, alt.line)
            if lab in table and table[lab] != i:
                raise gr.GrammarError(f"{rule} line {alt.line}: decision label {lab} stands for {table[lab]} and {i}: "
                                      "give the alternatives @Labels")
            table[lab] = i

    # ---- recognisers
    def rec(self, rule, node, lst, cf, cn, depth, out, ind):
        pad = "    " * ind
        g = self.g
        if isinstance(node, Tok):
            out.append(f"{pad}Expect({lst}, {self.ts.cpp[self.ts.kind_of(node.name)]});")
        elif isinstance(node, Ref):
            out.append(f"{pad}R_{node.name}({lst});")
        elif isinstance(node, Seq):
            for i, it in enumerate(node.items):
                rest = node.items[i + 1:]
                f = gr.first_of_items(g, rest)
                rn = gr.items_nullable(g, rest)
                if rn:
                    f = f | cf
                self.rec(rule, it, lst, f, rn and cn, depth, out, ind)
        elif isinstance(node, Opt):
            d = depth
            out.append(f"{pad}if (!{lst}.Empty()) {{")
            out.append(f"{pad}    TtlPooledList s{d};")
            out.append(f"{pad}    s{d}->CopyFrom({lst});")
            out.append(f"{pad}    MarkDecision(*s{d}, 0);")
            sk = self.skip_set(cf, cn)
            if sk is not None:
                out.append(f"{pad}    {self.keep('*s%d' % d, sk)};")
            conds, scopes = self.guards(node.body, lst, rule, cf, cn)
            cond = " && ".join([self.keep(lst, self.enter_set(node.body, cf, cn))] + conds)
            out.append(f"{pad}    if ({cond}) {{")
            out.append(f"{pad}        MarkDecision({lst}, 1);")
            out.extend(f"{pad}        {s}" for s in scopes)
            self.rec(rule, node.body, lst, cf, cn, depth + 1, out, ind + 2)
            out.append(f"{pad}    }} else {{")
            out.append(f"{pad}        {lst}.Clear();")
            out.append(f"{pad}    }}")
            out.append(f"{pad}    {lst}.AddAll(*s{d});")
            out.append(f"{pad}}}")
        elif isinstance(node, Alt):
            self.register_labels(rule, node)
            d = depth
            if all(len(a.items) == 1 and isinstance(a.items[0], Tok) and not a.annots for a in node.alts):
                kinds = [self.ts.kind_of(a.items[0].name) for a in node.alts]
                key = tuple(kinds)
                if key not in self.choices:
                    self.choices[key] = f"C{len(self.choices)}"
                fn = "Choice" if self.prune else "ChoiceUnpruned"
                out.append(f"{pad}{fn}({lst}, {self.choices[key]});")
                return
            out.append(f"{pad}if (!{lst}.Empty()) {{")
            out.append(f"{pad}    TtlPooledList in{d}, res{d}, w{d};")
            out.append(f"{pad}    in{d}->TakeFrom({lst});")
            w = f"a{d}"
            out.append(f"{pad}    TtlWayPointsList& {w} = *w{d};")
            for i, a in enumerate(node.alts):
                conds, scopes = self.guards(a, w, rule, cf, cn)
                cond = " && ".join([self.keep(w, self.enter_set(a, cf, cn))] + conds)
                out.append(f"{pad}    {w}.CopyFrom(*in{d});")
                out.append(f"{pad}    if ({cond}) {{")
                out.append(f"{pad}        MarkDecision({w}, {i});")
                out.extend(f"{pad}        {s}" for s in scopes)
                self.rec(rule, a, w, cf, cn, depth + 1, out, ind + 2)
                out.append(f"{pad}        res{d}->AddAll({w});")
                out.append(f"{pad}    }}")
                out.append(f"{pad}    {w}.Clear();")
            out.append(f"{pad}    {lst}.TakeFrom(*res{d});")
            out.append(f"{pad}}}")
        elif isinstance(node, Rep):
            d = depth
            out.append(f"{pad}if (!{lst}.Empty()) {{")
            out.append(f"{pad}    TtlPooledList x{d};")
            out.append(f"{pad}    x{d}->CopyFrom({lst});")
            out.append(f"{pad}    MarkDecision(*x{d}, 0);")
            sk = self.skip_set(cf, cn)
            if sk is not None:
                out.append(f"{pad}    {self.keep('*x%d' % d, sk)};")
            conds, scopes = self.guards(node.body, lst, rule, gr.first(g, node.body) | cf, cn)
            first = gr.first(g, node.body) if self.prune else None
            cond = " && ".join([self.keep(lst, first)] + conds)
            out.append(f"{pad}    while ({cond}) {{")
            out.append(f"{pad}        MarkDecision({lst}, 1);")
            out.extend(f"{pad}        {s}" for s in scopes)
            self.rec(rule, node.body, lst, gr.first(g, node.body) | cf, cn, depth + 1, out, ind + 2)
            out.append(f"{pad}        AddMarkedPaths(*x{d}, {lst}, 0);")
            out.append(f"{pad}    }}")
            out.append(f"{pad}    {lst}.TakeFrom(*x{d});")
            out.append(f"{pad}}}")

    def replay(self, node, out, ind):
        pad = "    " * ind
        if isinstance(node, Tok):
            out.append(f"{pad}Tok();")
        elif isinstance(node, Ref):
            out.append(f"{pad}P_{node.name}();")
        elif isinstance(node, Seq):
            for it in node.items:
                self.replay(it, out, ind)
        elif isinstance(node, Opt):
            out.append(f"{pad}if (Dec() != 0) {{")
            self.replay(node.body, out, ind + 1)
            out.append(f"{pad}}}")
        elif isinstance(node, Alt):
            bodies = []
            for a in node.alts:
                b = []
                self.replay(a, b, ind + 1)
                bodies.append(b)
            if all(b == bodies[0] for b in bodies):
                out.append(f"{pad}Dec();")
                out.extend(line[4:] for line in bodies[0])
                return
            out.append(f"{pad}switch (Dec()) {{")
            done = set()
            for i, b in enumerate(bodies):
                if i in done or not b:
                    continue
                same = [j for j in range(i, len(bodies)) if bodies[j] == b]
                done.update(same)
                out.extend(f"{pad}case {j}:" for j in same)
                out.extend(b)
                out.append(f"{pad}    break;")
            out.append(f"{pad}default:")
            out.append(f"{pad}    break;")
            out.append(f"{pad}}}")
        elif isinstance(node, Rep):
            out.append(f"{pad}while (Dec() != 0) {{")
            self.replay(node.body, out, ind + 1)
            out.append(f"{pad}}}")

    # ---- files
    def emit(self):
        g, ts, name, cls = self.g, self.ts, self.name, self.name + "Recognisers"
        body = []
        for r in g.order:
            form = g.rules[r]
            body.append(f"void {cls}::R_{r}(TtlWayPointsList& p)")
            body.append("{")
            body.append("    if (p.Empty())")
            body.append("        return;")
            body.append("    TtlRuleScope scope(*this, p);")
            seq = form if isinstance(form, Seq) else Seq([form], form.line)
            conds, scopes = self.guards(seq, "p", r)
            if conds:
                body.append(f"    if (!({' && '.join(conds)})) {{")
                body.append("        p.Clear();")
                body.append("        return;")
                body.append("    }")
            body.extend("    " + s for s in scopes)
            self.rec(r, seq, "p", set(), True, 0, body, 1)
            body.append("    MergePaths(p);")
            body.append("}")
            body.append("")
        for r in g.order:
            form = g.rules[r]
            body.append(f"void {cls}::P_{r}()")
            body.append("{")
            body.append(f"    TqbReplayScope scope(*this, {self.rule_index[r]});")
            self.replay(form, body, 1)
            body.append("}")
            body.append("")
        entries = []
        for (ename, slot, rtype) in ENTRY_SLOTS:
            rule = g.entries.get(ename)
            if rule is None:
                raise gr.GrammarError(f"no %entry {ename}")
            entries.append((ename, slot, rtype, rule))
        for (ename, slot, rtype, rule) in entries:
            body.append(f"void {cls}::Recognise{slot}(TtlWayPointsList& paths)")
            body.append("{")
            body.append(f"    R_{rule}(paths);")
            body.append("}")
            body.append("")
            body.append(f"std::unique_ptr<{rtype}> {cls}::Build{slot}()")
            body.append("{")
            body.append("    const bool verify = BeginBuild();")
            body.append("    if (verify) {")
            body.append(f"        P_{rule}();")
            body.append("        StartVerify();")
            body.append("    }")
            body.append(f"    std::unique_ptr<{rtype}> node = B_{rule}();")
            body.append("    if (verify)")
            body.append("        EndBuild();")
            body.append("    return node;")
            body.append("}")
            body.append("")

        guard = "generated by tools/qbgen/qbgen.py from " + os.path.basename(g.path) + (
            " (without pruning)" if not self.prune else "") + "; do not edit"
        # header
        h = [f"// {guard}", "#pragma once", '#include "querybuilder/dialects/common/GeneratedParser.h"', "",
             f"namespace {self.ns} {{", "", f"enum T{name}Kind : int32_t {{"]
        for (cat, n, text, kind) in ts.entries:
            h.append(f"    {ts.cpp[kind]} = {kind},")
        h.append("};")
        h.append("")
        h.append(f"constexpr int k{name}KeywordCount = {len(ts.keywords)};")
        h.append(f"extern const TqbKeywordTable k{name}Keywords;")
        h.append("// A kind's name: the class name, the symbol's or the keyword's text.")
        h.append(f"const char* {name}KindName(int32_t kind);")
        h.append("")
        h.append("// Decisions of the alternatives, by rule: <Rule>_<Label> is the value the builder reads.")
        h.append("namespace D {")
        for r in g.order:
            for lab, v in sorted(self.labels.get(r, {}).items(), key=lambda x: (x[1], x[0])):
                h.append(f"constexpr int32_t {r}_{lab} = {v};")
        h.append("} // namespace D")
        h.append("")
        h.append(f"class {cls} : public TqbGeneratedParser {{")
        h.append("public:")
        h.append(f"    {cls}(TtlBaseScanner* scanner, TtlBaseSQLContext* context);")
        for (ename, slot, rtype, rule) in entries:
            h.append(f"    void Recognise{slot}(TtlWayPointsList& paths) override;")
            h.append(f"    std::unique_ptr<{rtype}> Build{slot}() override;")
        h.append("")
        h.append("protected:")
        h.append("    // The hand-written builders of the entry rules.")
        # Two entries may share a rule (and so its builder).
        for rule, rtype in sorted({e[3]: e[2] for e in entries}.items()):
            h.append(f"    virtual std::unique_ptr<{rtype}> B_{rule}() = 0;")
        h.append("")
        for r in g.order:
            h.append(f"    void R_{r}(TtlWayPointsList& p);")
        for r in g.order:
            h.append(f"    void P_{r}();")
        h.append("};")
        h.append("")
        h.append(f"}} // namespace {self.ns}")
        # source
        c = [f"// {guard}", f'#include "{self.header_include}"', "", f"namespace {self.ns} {{", "", "namespace {"]
        for key, n in sorted(self.sets.items(), key=lambda x: int(x[1][1:])):
            c.append(f"constexpr int32_t {n}[] = {{{', '.join(ts.cpp[k] for k in sorted(key))}}};")
        for key, n in sorted(self.texts.items(), key=lambda x: int(x[1][1:])):
            c.append(f"const std::u16string {n}[] = {{{', '.join('u' + cpp_string(t) for t in key)}}};")
        for key, n in sorted(self.choices.items(), key=lambda x: int(x[1][1:])):
            c.append(f"constexpr int32_t {n}[] = {{{', '.join(ts.cpp[k] for k in key)}}};")
        c.append("const char* const kRuleNames[] = {")
        for r in g.order:
            c.append(f'    "{r}",')
        c.append("};")
        kw = ts.keywords
        c.append(f"const TtlBaseScanner::TKeyword kWords[] = {{")
        for (w, k) in kw:
            c.append(f"    {{u{cpp_string(w)}, {ts.cpp[k]}}},")
        c.append("};")
        order = sorted(range(len(kw)), key=lambda i: kw[i][0])
        c.append("const uint16_t kWordOrder[] = {")
        for i in range(0, len(order), 16):
            c.append("    " + ", ".join(str(x) for x in order[i:i + 16]) + ",")
        c.append("};")
        c.append("} // namespace")
        c.append("")
        c.append(f"const TqbKeywordTable k{name}Keywords{{kWords, kWordOrder, {len(kw)}}};")
        c.append("")
        c.append(f"const char* {name}KindName(int32_t kind)")
        c.append("{")
        c.append("    switch (kind) {")
        for (cat, n, text, kind) in ts.entries:
            label = n if cat == "class" else (text if text is not None else n)
            c.append(f"    case {kind}: return {cpp_string(label)};")
        c.append("    default: return \"?\";")
        c.append("    }")
        c.append("}")
        c.append("")
        c.append(f"{cls}::{cls}(TtlBaseScanner* scanner, TtlBaseSQLContext* context)")
        c.append("    : TqbGeneratedParser(scanner, context, kRuleNames)")
        c.append("{")
        c.append("}")
        c.append("")
        c.extend(body)
        c.append(f"}} // namespace {self.ns}")
        return "\n".join(h) + "\n", "\n".join(c) + "\n"


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def cmd_check(args):
    try:
        g = gr.read_grammar(args.grammar)
        errors, warnings = gr.check(g)
    except gr.GrammarError as e:
        print(f"qbgen: {e}", file=sys.stderr)
        return 1
    for w in warnings:
        print(f"qbgen: note: {w}")
    for e in errors:
        print(f"qbgen: error: {e}", file=sys.stderr)
    if not errors:
        print(f"qbgen: {args.grammar}: {len(g.order)} rules, {len(g.tokens.keywords)} keywords, no errors")
    return 1 if errors else 0


def generate(grammar_path, name, namespace, prune=True):
    g = gr.read_grammar(grammar_path)
    errors, _ = gr.check(g)
    if errors:
        raise gr.GrammarError("; ".join(errors))
    em = Emitter(g, name, namespace, prune)
    em.header_include = None
    return g, em


def cmd_generate(args):
    try:
        g, em = generate(args.grammar, args.name, args.namespace, not args.no_prune)
        em.header_include = args.name + "Grammar.h"
        header, source = em.emit()
    except gr.GrammarError as e:
        print(f"qbgen: {e}", file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    files = {args.name + "Grammar.h": header, args.name + "Grammar.cpp": source}
    for fn, text in files.items():
        path = os.path.join(args.out, fn)
        old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        if old != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if args.compare:
        stale = []
        for fn, text in files.items():
            path = os.path.join(args.compare, fn)
            old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
            if old != text:
                stale.append(path)
        if stale:
            for s in stale:
                print(f"qbgen: {s} is not current", file=sys.stderr)
            print(f"qbgen: refresh it with: python3 tools/qbgen/qbgen.py generate {os.path.relpath(args.grammar)} "
                  f"{os.path.relpath(args.compare)} --name {args.name} --namespace {args.namespace}",
                  file=sys.stderr)
            return 1
    if args.depfile:
        with open(args.depfile, "w", encoding="utf-8") as f:
            f.write(" ".join(g.files))
    return 0


def main(argv=None):
    ap = argparse.ArgumentParser(prog="qbgen.py", description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="cmd", required=True)
    c = sub.add_parser("check")
    c.add_argument("grammar")
    c.set_defaults(func=cmd_check)
    gen = sub.add_parser("generate")
    gen.add_argument("grammar")
    gen.add_argument("out")
    gen.add_argument("--name", required=True)
    gen.add_argument("--namespace", required=True)
    gen.add_argument("--no-prune", action="store_true")
    gen.add_argument("--compare")
    gen.add_argument("--depfile")
    gen.set_defaults(func=cmd_generate)
    args = ap.parse_args(argv)
    return args.func(args)


if __name__ == "__main__":
    sys.exit(main())
