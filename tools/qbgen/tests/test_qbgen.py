"""The grammar analysis of the recogniser generator on small grammars."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import grammar as gr  # noqa: E402
import qbgen  # noqa: E402

TOKENS = """class end-of-text = 0
class identifier
class integer
symbol LParen "("
symbol RParen ")"
symbol Comma ","
symbol Plus "+"
keyword select
keyword from
keyword unused
"""

ENTRIES = "".join(f"%entry {e} Start\n" for e in gr.ENTRY_NAMES)


def load(rules):
    d = tempfile.mkdtemp()
    with open(os.path.join(d, "t.tokens"), "w") as f:
        f.write(TOKENS)
    path = os.path.join(d, "t.grammar")
    with open(path, "w") as f:
        f.write("%tokens t.tokens\n" + ENTRIES + rules)
    return gr.read_grammar(path)


def names(g, kinds):
    rev = {v: k for k, v in g.tokens.by_name.items()}
    return {rev[k] for k in kinds}


class AnalysisTests(unittest.TestCase):
    def test_nullable_first_and_follow(self):
        g = load("""
Start = SELECT List [ FROM identifier ] ;
List = [ Item { "," Item } ] ;
Item = ( identifier | integer | "(" Item ")" ) ;
""")
        errors, _ = gr.check(g)
        self.assertEqual(errors, [])
        self.assertTrue(g.nullable["List"])
        self.assertFalse(g.nullable["Item"])
        self.assertFalse(g.nullable["Start"])
        self.assertEqual(names(g, g.first["List"]), {"identifier", "integer", '"("'})
        self.assertEqual(names(g, g.first["Start"]), {"SELECT"})
        self.assertEqual(names(g, g.follow["List"]), {"FROM", "end-of-text"})
        self.assertEqual(names(g, g.follow["Item"]), {'","', '")"', "FROM", "end-of-text"})

    def test_tokens_after_the_close_of_a_leading_bracket(self):
        g = load("""
Start = SELECT Cond [ FROM identifier ] ;
Cond = ( "(" Cond ")" @Brackets | Sum "," integer @Test ) ;
Sum = Operand { "+" Operand } ;
Operand = ( identifier | "(" ( Sum ")" @Inner | SELECT identifier ")" @Query ) @Bracketed ) ;
""")
        errors, _ = gr.check(g)
        self.assertEqual(errors, [])
        cond = g.rules["Cond"].items[0]
        # The condition's own bracket closes at the end of the alternative: what follows Cond.
        self.assertEqual(gr.after_close(g, cond.alts[0]), (set(), True))
        # An operand's bracket closes inside a group: the sum goes on, or Sum ends.
        kinds, ends = gr.after_close(g, gr.Seq([gr.Ref("Sum", 0)], 0))
        self.assertEqual(names(g, kinds), {'"+"'})
        self.assertTrue(ends)
        self.assertEqual(names(g, gr.after_close(g, cond.alts[1])[0]), {'"+"', '","'})
        self.assertFalse(gr.after_close(g, cond.alts[1])[1])
        # A bracket closed inside an option cannot be told.
        g = load('Start = "(" [ identifier ")" ] ;\n')
        self.assertEqual(gr.check(g)[0], [])
        self.assertIsNone(gr.after_close(g, g.rules["Start"]))

    def test_refused_grammars(self):
        cases = [
            ("left recursion", 'Start = Sum ;\nSum = ( Sum "+" integer | integer ) ;\n', "left recursion"),
            ("left recursion behind a nullable rule", 'Start = Opt Start "+" | integer ;\nOpt = [ "(" ] ;\n',
             "left recursion"),
            ("empty repetition body", "Start = { [ integer ] } identifier ;\n", "can be empty"),
            ("undefined rule", "Start = Missing ;\n", "undefined rule Missing"),
            ("unused rule", "Start = integer ;\nOther = identifier ;\n", "unused rule Other"),
        ]
        for name, rules, message in cases:
            with self.subTest(name):
                errors, _ = gr.check(load(rules))
                self.assertTrue(any(message in e for e in errors), errors)

    def test_stated_lookahead_sets_are_compared(self):
        same = load("Start = ( identifier | empty <states FROM> ) FROM ;\n")
        self.assertEqual(gr.check(same)[0], [])
        differs = load("Start = ( identifier | empty <states FROM integer> ) FROM ;\n")
        errors, _ = gr.check(differs)
        self.assertTrue(any("stated lookahead" in e and "differs" in e for e in errors), errors)
        skip = load("Start = [ identifier <skip integer> ] FROM ;\n")
        self.assertTrue(any("leaving it out" in e for e in gr.check(skip)[0]))

    def test_unused_keywords_are_listed(self):
        _, warnings = gr.check(load("Start = SELECT identifier FROM identifier ;\n"))
        self.assertEqual(warnings, ["keywords no rule uses: unused"])

    def test_alternatives_beginning_with_a_group_need_a_label(self):
        g = load("Start = ( ( integer | identifier ) | SELECT ) ;\n")
        with self.assertRaises(gr.GrammarError):
            qbgen.Emitter(g, "T", "t", True).emit()

    def test_include_overrides_a_rule(self):
        g = load("Start = Item ;\nItem = integer ;\n")
        base = os.path.dirname(g.path)
        path = os.path.join(base, "child.grammar")
        with open(path, "w") as f:
            f.write("%include t.grammar\nItem = identifier ;\n")
        child = gr.read_grammar(path)
        self.assertEqual(gr.check(child)[0], [])
        self.assertEqual(names(child, child.first["Start"]), {"identifier"})

    def test_include_drops_rules_it_does_without(self):
        g = load("Start = ( Item | Other ) ;\nItem = integer ;\nOther = FROM ;\n")
        path = os.path.join(os.path.dirname(g.path), "child.grammar")
        with open(path, "w") as f:
            f.write("%include t.grammar\n%drop Other\nStart = Item ;\n")
        child = gr.read_grammar(path)
        self.assertNotIn("Other", child.rules)
        self.assertEqual(gr.check(child)[0], [])
        with open(path, "w") as f:
            f.write("%include t.grammar\n%drop Missing\n")
        with self.assertRaises(gr.GrammarError):
            gr.read_grammar(path)


if __name__ == "__main__":
    unittest.main()
