/*
 * Splits SQL text into tokens, narrows down which readings of the grammar fit them, and builds
 * syntax-tree nodes from the decisions of one reading. Each Recognise method filters a list of
 * paths through options, repetitions and alternatives; the Build method of the same rule takes the
 * same tokens and reads one decision for each of those choices, in the same order. The two halves
 * have to change together, because one decision too many or too few shifts the meaning of all that
 * follow. The nodes print themselves through BuildOwnSQL, and the extenders put a keyword in front
 * of that output.
 */
#include "querybuilder/core/tests/MiniDialect.h"

namespace orvex::test {

AST_CLASS_DEF(MiniSelect, TSQLSelectStatement);
AST_CLASS_DEF(MiniExpression, TSQLExpressionItem);
AST_CLASS_DEF(MiniSelectItem, TSQLSelectItem);
AST_CLASS_DEF(MiniBrackets, TastNode);
AST_CLASS_DEF(MiniPair, TastNode);
AST_CLASS_DEF(MiniTriple, MiniPair);
AST_CLASS_DEF(MiniQuad, MiniTriple);
AST_CLASS_DEF(MiniPairExtender, TastExtender);
AST_CLASS_DEF(MiniPairExtenderNote, MiniPairExtender);
AST_CLASS_DEF(MiniPairExtenderOther, MiniPairExtenderNote);

const TtlSyntaxProviderClass MiniSyntaxProviderClass{"MiniSyntaxProvider", &CreateProviderOf<MiniSyntaxProvider>};

namespace {
// The start states a token's first character can select; stNone is for characters that begin no
// token.
enum TState : int16_t { stNone = 0, stIdent, stNumber, stQuoted, stString, stSymbol };

// Upper-case ASCII letters are not accepted, so reading a name such as MyTab as one token relies
// on CurrentChar being folded to lower case, while RawChar keeps the spelling for the token text.
// A negative value, the end of the text, fails every test and ends the name.
bool IsIdentChar(int32_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c >= 0x80;
}

constexpr TtlBaseScanner::TKeyword kKeywords[] = {
    {u"select", mkSelect},
    {u"distinct", mkDistinct},
    {u"as", mkAs},
};
} // namespace

// ---- scanner

void MiniScanner::InitTables()
{
    for (char16_t c = 1; c <= 32; ++c)
        IgnoreSet.SetFlag(c);
    // Characters without an entry of their own start an identifier, which covers the letters, the
    // underscore and all non-ASCII characters.
    StartTable.DefaultState = stIdent;
    for (char16_t c = 1; c <= 32; ++c)
        StartTable.SetState(c, stNone);
    // Takes back the identifier default from the rest of printable ASCII. It has to run before the
    // lines below, since it would otherwise wipe out the digit, quote and symbol states they set.
    for (char16_t c = 33; c < 127; ++c)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'))
            StartTable.SetState(c, stNone);
    for (char16_t c = u'0'; c <= u'9'; ++c)
        StartTable.SetState(c, stNumber);
    StartTable.SetState(u'"', stQuoted);
    StartTable.SetState(u'\'', stString);
    // The same characters as the symbols table in NextToken; one added only here would have no
    // kind to look up there.
    for (char16_t c : std::u16string_view(u",()+.=-/"))
        StartTable.SetState(c, stSymbol);
}

// Reached only for unquoted names, so "select" in double quotes stays an identifier. A negative
// lookup result means no keyword and leaves the kind as mkIdent.
void MiniScanner::CheckLiteral(TtlToken& token)
{
    const int32_t kind = LookupKeyword(token.Text, kKeywords, std::size(kKeywords));
    if (kind >= 0)
        token.Kind = kind;
}

// Reads up to the closing quote and keeps the text raw, with the outer quotes and any doubled
// ones. The opening quote must already be in the token text, as this method only steps over it.
void MiniScanner::ReadEnclosed(TtlToken& token, char16_t closing, int32_t kind)
{
    NextCh();
    for (;;) {
        if (CurrentChar < 0) {
            token.Kind = mkNoSymbol; // broke off at the end of the text
            return;
        }
        token.Text += RawChar;
        const bool close = CurrentChar == closing;
        NextCh();
        if (close) {
            // A closing quote ends the token only if another one does not follow at once. In
            // "a""b" the second quote is followed by a third, so both are kept and reading goes on
            // to b.
            if (CurrentChar != closing) {
                token.Kind = kind;
                return;
            }
            token.Text += RawChar;
            NextCh();
        }
    }
}

void MiniScanner::NextToken(TtlToken& token)
{
    // Repeats because a comment may be followed by more blanks and a further comment; the token
    // starts only when neither is left.
    do
        SkipIgnoredChars();
    while (SkipComment());
    StartToken(token);
    if (CurrentChar < 0) {
        token.Kind = mkEOF;
        return;
    }
    // The first character alone picks the branch; the loops in each branch then test the
    // characters after it.
    switch (StartTable.GetState(CurrentChar)) {
    case stIdent:
        NextCh();
        while (IsIdentChar(CurrentChar)) {
            token.Text += RawChar;
            NextCh();
        }
        token.Kind = mkIdent;
        CheckLiteral(token);
        return;
    case stNumber:
        NextCh();
        while (CurrentChar >= u'0' && CurrentChar <= u'9') {
            token.Text += RawChar;
            NextCh();
        }
        token.Kind = mkNumber;
        return;
    case stQuoted:
        ReadEnclosed(token, u'"', mkIdent);
        return;
    case stString:
        ReadEnclosed(token, u'\'', mkString);
        return;
    case stSymbol: {
        static constexpr std::u16string_view symbols = u",()+.=-/";
        static constexpr int32_t kinds[] = {mkComma, mkLParen, mkRParen, mkPlus, mkDot, mkEquals, mkMinus, mkSlash};
        // The two tables run in parallel: '.' is found at index 4, and kinds[4] is mkDot. The
        // search cannot fail, because InitTables gives stSymbol to these characters alone.
        token.Kind = kinds[symbols.find(static_cast<char16_t>(CurrentChar))];
        NextCh();
        return;
    }
    default:
        token.Kind = mkNoSymbol;
        // Steps over the unknown character, so that the next call makes progress instead of
        // meeting it again.
        NextCh();
        return;
    }
}

// ---- recognisers

namespace {
constexpr int32_t kPlus[] = {mkPlus};
constexpr int32_t kComma[] = {mkComma};
constexpr int32_t kDot[] = {mkDot};
constexpr int32_t kDistinct[] = {mkDistinct};
constexpr int32_t kAs[] = {mkAs};
// An alias may begin with AS or directly with its name, so either token opens the option in
// RecogniseFromObject.
constexpr int32_t kAlias[] = {mkAs, mkIdent};
// The tokens that can begin a Term; a new kind of term has to be added here too, or a condition
// could not start with it.
constexpr int32_t kFirstExpression[] = {mkIdent, mkNumber, mkString, mkLParen};
} // namespace

// The pattern of the recognisers here: return when no path is left, open a rule scope, filter the
// paths token by token, and merge those that can be joined.
void MiniParser::RecogniseSelectStatement(TtlWayPointsList& paths)
{
    if (paths.Empty())
        return;
    TtlRuleScope scope(*this, paths);
    Expect(paths, mkSelect);
    // BuildSelectBody reads this choice back first, where 1 means that DISTINCT is present.
    RecogniseOption(paths, kDistinct, [&](TtlWayPointsList& p) { Expect(p, mkDistinct); });
    Expect(paths, mkIdent);
    // Each further name costs one decision of 1, and one more decision ends the list; the loop in
    // BuildSelectBody relies on that final one.
    RecogniseRepetition(paths, kComma, [&](TtlWayPointsList& p) {
        Expect(p, mkComma);
        Expect(p, mkIdent);
    });
    MergePaths(paths);
}

void MiniParser::RecogniseExpression(TtlWayPointsList& paths)
{
    if (paths.Empty())
        return;
    TtlRuleScope scope(*this, paths);
    Sum(paths);
    MergePaths(paths);
}

void MiniParser::Sum(TtlWayPointsList& paths)
{
    if (paths.Empty())
        return;
    TtlRuleScope scope(*this, paths);
    Term(paths);
    RecogniseRepetition(paths, kPlus, [&](TtlWayPointsList& p) {
        Expect(p, mkPlus);
        Term(p);
    });
    MergePaths(paths);
}

// The alternative's number becomes the decision that BuildTerm switches on, so the order of the
// first array, this switch and the cases there must agree.
void MiniParser::Term(TtlWayPointsList& paths)
{
    if (paths.Empty())
        return;
    TtlRuleScope scope(*this, paths);
    // Both bracket forms start with '(' and so both pass the first check. The token after the
    // bracket separates them: a select needs mkSelect, which no Term can begin with.
    static constexpr int32_t first[] = {mkIdent, mkNumber, mkString, mkLParen, mkLParen};
    RecogniseAlternatives(
        paths, 5, [&](int i, TtlWayPointsList& p) { return KeepIfNextIs(p, first[i]); },
        [&](int i, TtlWayPointsList& p) {
            switch (i) {
            case 0: Expect(p, mkIdent); break;
            case 1: Expect(p, mkNumber); break;
            case 2: Expect(p, mkString); break;
            case 3:
                Expect(p, mkLParen);
                // Recursion lets brackets nest. With three readings for each pair, ((a)) would end
                // with nine paths if none were merged.
                RecogniseExpression(p);
                Expect(p, mkRParen);
                // Three readings that consume nothing: the paths triple at every bracket.
                RecogniseAlternatives(
                    p, 3, [](int, TtlWayPointsList& q) { return !q.Empty(); }, [](int, TtlWayPointsList&) {});
                break;
            case 4:
                Expect(p, mkLParen);
                RecogniseSelectStatement(p);
                Expect(p, mkRParen);
                break;
            }
        });
    MergePaths(paths);
}

void MiniParser::RecogniseSelectItem(TtlWayPointsList& paths)
{
    if (paths.Empty())
        return;
    TtlRuleScope scope(*this, paths);
    RecogniseExpression(paths);
    RecogniseOption(paths, kAs, [&](TtlWayPointsList& p) {
        Expect(p, mkAs);
        Expect(p, mkIdent);
    });
    MergePaths(paths);
}

// Alternative 0 is a condition with a left operand, alternative 1 starts at the equals sign.
// BuildSearchCondition tells them apart by the same numbers.
void MiniParser::RecogniseSearchCondition(TtlWayPointsList& paths)
{
    if (paths.Empty())
        return;
    TtlRuleScope scope(*this, paths);
    RecogniseAlternatives(
        paths, 2,
        [&](int i, TtlWayPointsList& p) {
            if (i == 0)
                return KeepIfNextIn(p, kFirstExpression);
            // The short form is offered only when the caller does not insist on a left operand;
            // otherwise "= 5" leaves no path.
            return !RequireLeftOperand && KeepIfNextIs(p, mkEquals);
        },
        [&](int i, TtlWayPointsList& p) {
            if (i == 0)
                RecogniseExpression(p);
            Expect(p, mkEquals);
            RecogniseExpression(p);
        });
    MergePaths(paths);
}

void MiniParser::RecogniseObjectName(TtlWayPointsList& paths)
{
    if (paths.Empty())
        return;
    TtlRuleScope scope(*this, paths);
    Expect(paths, mkIdent);
    RecogniseRepetition(paths, kDot, [&](TtlWayPointsList& p) {
        Expect(p, mkDot);
        Expect(p, mkIdent);
    });
    MergePaths(paths);
}

void MiniParser::RecogniseFromObject(TtlWayPointsList& paths)
{
    if (paths.Empty())
        return;
    TtlRuleScope scope(*this, paths);
    RecogniseObjectName(paths);
    RecogniseOption(paths, kAlias, [&](TtlWayPointsList& p) {
        // The nested option gives AS a decision of its own, so an alias costs two decisions and a
        // missing alias one.
        RecogniseOption(p, kAs, [&](TtlWayPointsList& q) { Expect(q, mkAs); });
        Expect(p, mkIdent);
    });
    MergePaths(paths);
}

// A single token without any choice, so there is nothing to merge and BuildIdentifier reads no
// decision.
void MiniParser::RecogniseIdentifier(TtlWayPointsList& paths)
{
    if (paths.Empty())
        return;
    TtlRuleScope scope(*this, paths);
    Expect(paths, mkIdent);
}

// ---- builders

std::vector<int32_t>& MiniParser::Replayed()
{
    // One record for each thread, so that parsers building on different threads do not mix their
    // decisions.
    thread_local std::vector<int32_t> decisions;
    return decisions;
}

// The builders take their decisions through here rather than from NextDecisionValue, which keeps
// the record complete.
int32_t MiniParser::Decide()
{
    const int32_t d = NextDecisionValue();
    Replayed().push_back(d);
    return d;
}

// Strips the outer quotes of a quoted token and joins doubled ones: "a""b" gives a"b with the
// quoted flag set. Any other token is taken as it is written, unquoted.
std::unique_ptr<TastTokenIdentifier> MiniParser::IdentifierFromToken()
{
    const std::u16string& text = NextToken().Text;
    if (text.size() >= 2 && text.front() == u'"') {
        std::u16string body;
        // Runs from the second character to the last but one, which leaves out the two outer
        // quotes.
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            body += text[i];
            if (text[i] == u'"')
                ++i; // doubled closing quote
        }
        return TastTokenIdentifier::CreateWith(Context(), true, body);
    }
    return TastTokenIdentifier::CreateWith(Context(), false, text);
}

namespace {

// Moves the finished body into a new root node, whose class decides what kind of result the caller
// receives.
template <class Root>
std::unique_ptr<TastNode> RootOf(TtlBaseSQLContext* context, std::unique_ptr<TastNode> body)
{
    auto root = NewNode<Root>(context);
    root->SetBody(std::move(body));
    return root;
}

} // namespace

std::unique_ptr<TastNode> MiniParser::BuildSelectStatement()
{
    return RootOf<MiniSelect>(Context(), BuildSelectBody());
}

// Builds the flat token list of a select without its root, so that BuildTerm can put the same list
// inside brackets. For "select distinct a, b" it reads 1 for DISTINCT, 1 for the comma, and a last
// decision that ends the loop.
std::unique_ptr<TastNode> MiniParser::BuildSelectBody()
{
    TtlBuildScope scope(*this);
    Replayed().clear();
    auto list = NewNode<TastTokenList>(Context());
    list->AddKeyword(NextToken().Text);
    if (Decide() == 1)
        list->AddKeyword(NextToken().Text, true, 3);
    list->AddToken(IdentifierFromToken().release(), true, 3);
    while (Decide() == 1) {
        // The comma gets no space before it and the name after it does, which prints as "a, b".
        list->AddSymbol(NextToken().Text);
        list->AddToken(IdentifierFromToken().release(), true, 2);
    }
    return list;
}

std::unique_ptr<TastNode> MiniParser::BuildTerm()
{
    TtlBuildScope scope(*this);
    switch (Decide()) {
    case 0:
        return IdentifierFromToken();
    case 1:
        return TastToken::CreateWithText<TastTokenNumber>(Context(), NextToken().Text);
    case 2:
        return TastToken::CreateWithText<TastTokenString>(Context(), NextToken().Text);
    case 3: {
        // Takes the opening bracket without keeping it; MiniBrackets writes both brackets itself.
        NextToken();
        auto brackets = NewNode<MiniBrackets>(Context());
        brackets->SetInner(BuildExpressionBody());
        NextToken();
        // The three readings build the same node, but their decision still has to be taken, or the
        // loop in BuildSum would read it as its own.
        Decide(); // the reading
        return brackets;
    }
    default: {
        NextToken();
        auto brackets = NewNode<MiniBrackets>(Context());
        // BuildSelectBody empties the record, so the outer decisions are saved and put back in
        // front of the inner ones. In "a + (select b)" the expression adds 0, 1 and 4 before the
        // select, and these stay ahead of what the select reads.
        const std::vector<int32_t> outer = Replayed();
        brackets->SetInner(BuildSelectBody());
        std::vector<int32_t> inner = Replayed();
        Replayed() = outer;
        Replayed().insert(Replayed().end(), inner.begin(), inner.end());
        NextToken();
        return brackets;
    }
    }
}

std::unique_ptr<TastNode> MiniParser::BuildExpression()
{
    return RootOf<MiniExpression>(Context(), BuildExpressionBody());
}

// The expression without a MiniExpression root, as needed inside brackets, select items and
// conditions. Its scope and the one in BuildSum mirror those of RecogniseExpression and Sum.
std::unique_ptr<TastNode> MiniParser::BuildExpressionBody()
{
    TtlBuildScope scope(*this);
    return BuildSum();
}

std::unique_ptr<TastNode> MiniParser::BuildSum()
{
    TtlBuildScope scope(*this);
    auto list = NewNode<TastNodeWithList>(Context());
    list->Add(BuildTerm());
    while (Decide() == 1) {
        // One space goes before the plus and one after it, giving "a + b" however the source was
        // spaced.
        list->AddSymbol(NextToken().Text, true, 1);
        list->AddSpace(1);
        list->Add(BuildTerm());
    }
    return list;
}

std::unique_ptr<TastNode> MiniParser::BuildSelectItem()
{
    TtlBuildScope scope(*this);
    auto list = NewNode<TastNodeWithList>(Context());
    list->Add(BuildExpressionBody());
    if (Decide() == 1) {
        list->AddKeyword(NextToken().Text, true, 3);
        list->AddToken(IdentifierFromToken().release(), true, 3);
    }
    return RootOf<MiniSelectItem>(Context(), std::move(list));
}

// Reads the alternative first: 0 means that an expression stands before the equals sign.
std::unique_ptr<TastNode> MiniParser::BuildSearchCondition()
{
    TtlBuildScope scope(*this);
    auto list = NewNode<TastNodeWithList>(Context());
    const bool left = Decide() == 0;
    if (left)
        list->Add(BuildExpressionBody());
    // The space before the sign is written only when there is a left operand, so the short form
    // prints without a leading blank.
    list->AddSymbol(NextToken().Text, left, 1);
    list->AddSpace(1);
    list->Add(BuildExpressionBody());
    return RootOf<MiniExpression>(Context(), std::move(list));
}

// Inserts the parts from left to right, so for s.t the object's own name t comes last. The dots
// are taken from the tokens and dropped.
std::unique_ptr<TSQLQualifiedName> MiniParser::BuildObjectName()
{
    TtlBuildScope scope(*this);
    auto name = NewNode<TSQLDatabaseObject>(Context());
    name->InsertPart(IdentifierFromToken().release());
    while (Decide() == 1) {
        NextToken();
        name->InsertPart(IdentifierFromToken().release());
    }
    return name;
}

std::unique_ptr<TSQLFromSource> MiniParser::BuildFromObject()
{
    TtlBuildScope scope(*this);
    std::unique_ptr<TSQLQualifiedName> name = BuildObjectName();
    std::unique_ptr<TastTokenIdentifier> alias;
    bool as = false;
    if (Decide() == 1) {
        // Tells "t as x" from "t x"; the answer is kept so that the alias can be written back the
        // same way.
        if (Decide() == 1) {
            NextToken();
            as = true;
        }
        alias = IdentifierFromToken();
    }
    // Only bare pointers are passed: the name and the alias stay owned here and are destroyed when
    // this method returns.
    std::unique_ptr<TSQLFromObject> source = Context()->CreateFromObject(name.get(), alias.get());
    // Without an alias in the text there is no node to carry the AS flag.
    if (source->Alias() != nullptr)
        source->Alias()->AsKeyword = as;
    return source;
}

std::unique_ptr<TastTokenIdentifier> MiniParser::BuildIdentifier()
{
    TtlBuildScope scope(*this);
    return IdentifierFromToken();
}

// ---- nodes and extenders

#define ORVEX_MINI_ROOT(Name)                                                                                   \
    Name::Name(TtlBaseSQLContext* context) : RootBase(context), FBodySlot(RegisterField(Name::Class)) {}             \
    void Name::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)                              \
    {                                                                                                            \
        BuildChildSQL(Body(), builder, false, format);                                                          \
    }
// The three roots print their body and add nothing to it, so a root reads the same as the list
// inside it.
ORVEX_MINI_ROOT(MiniSelect)
ORVEX_MINI_ROOT(MiniExpression)
ORVEX_MINI_ROOT(MiniSelectItem)
#undef ORVEX_MINI_ROOT

MiniBrackets::MiniBrackets(TtlBaseSQLContext* context) : TastNode(context), FInnerSlot(RegisterField(MiniBrackets::Class))
{
}

void MiniBrackets::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddSymbol(u"(");
    BuildChildSQL(Inner(), builder, false, format);
    builder.AddSymbol(u")");
}

// Registering in the constructor gives each child its slot. Base constructors run first, so
// inherited slots come before these two, and a subclass's slots after them.
MiniPair::MiniPair(TtlBaseSQLContext* context)
    : TastNode(context), FLeft(RegisterField(MiniPair::Class)), FRight(RegisterField(MiniPair::Class))
{
}

// The true passed for the left child asks for a space after it, which gives "a & b".
void MiniPair::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Left(), builder, true, format);
    builder.AddSymbol(u"&");
    builder.AddSpace(3);
    BuildChildSQL(Right(), builder, false, format);
}

// Adds a slot but keeps the printing of MiniPair, so the third child never shows up in the text.
MiniTriple::MiniTriple(TtlBaseSQLContext* context) : MiniPair(context), FThird(RegisterField(MiniTriple::Class)) {}

// Writes the prefix and then has the node print its own form, which makes "Pair a & b" out of "a &
// b".
void MiniPairExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeywordWithSpace(u"Pair", 3);
    node.BuildOwnSQL(builder, format);
}

// The note is registered under this class, so MiniPairExtenderOther inherits the same slot under
// the same registering class.
MiniPairExtenderNote::MiniPairExtenderNote(TtlBaseSQLContext* context)
    : MiniPairExtender(context), FNote(RegisterField(MiniPairExtenderNote::Class))
{
}

void MiniPairExtenderNote::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeywordWithSpace(u"Noted", 3);
    BuildChildSQL(Note(), builder, true, format);
    node.BuildOwnSQL(builder, format);
}

// Differs from its parent only in the keyword, so a printed text shows which of the two extenders
// was at work.
void MiniPairExtenderOther::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeywordWithSpace(u"Other", 3);
    BuildChildSQL(Note(), builder, true, format);
    node.BuildOwnSQL(builder, format);
}

// ---- provider

MiniSyntaxProvider::MiniSyntaxProvider(TtlIdentCaseSensitivity sens, std::u16string quoteBegin, std::u16string quoteEnd)
    : FQuoteBegin(std::move(quoteBegin)), FQuoteEnd(std::move(quoteEnd))
{
    SetIdentCaseSens(sens);
}

// Copies the settings by value: changing them on the provider later does not reach a parser that
// is already prepared.
void MiniSyntaxProvider::PrepareParser(TtlBaseParser& parser)
{
    parser.MergeEnabled = MergeEnabled;
    parser.MaxLivePaths = MaxLivePaths;
}

} // namespace orvex::test
