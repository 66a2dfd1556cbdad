#pragma once
// A test-only dialect on the core's runtime: a hand-written scanner and recogniser/builder pairs
// built from the runtime's patterns, as the generated dialect parsers will be.
//   select:      SELECT [DISTINCT] IDENT {',' IDENT}
//   expression:  sum
//   sum:         term {'+' term}
//   term:        IDENT | NUMBER | STRING | '(' expression ')' reading | '(' select ')'
//   reading:     three readings of a bracket that consume nothing (value, row of one, group)
//   select item: expression [AS IDENT]
//   condition:   expression '=' expression | '=' expression (only without a required left operand)
//   object name: IDENT {'.' IDENT}
//   FROM object: object name [[AS] IDENT]
//   identifier:  IDENT (plain or in double quotes)
#include "querybuilder/core/AST.h"
#include "querybuilder/core/Parser.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/Scanner.h"
#include "querybuilder/core/SyntaxProvider.h"

#include <string>
#include <vector>

namespace orvex::test {

enum TMiniKind : int32_t {
    mkEOF = 0,
    mkIdent,
    mkNumber,
    mkString,
    mkSelect,
    mkDistinct,
    mkAs,
    mkComma,
    mkLParen,
    mkRParen,
    mkPlus,
    mkDot,
    mkEquals,
    mkMinus,
    mkSlash,
    mkNoSymbol,
};

class MiniScanner : public TtlBaseScanner {
protected:
    void CheckLiteral(TtlToken& token) override;
    void NextToken(TtlToken& token) override;
    void InitTables() override;

private:
    void ReadEnclosed(TtlToken& token, char16_t closing, int32_t kind);
};

class MiniParser : public TtlBaseParser {
public:
    using TtlBaseParser::TtlBaseParser;

    void RecogniseSelectStatement(TtlWayPointsList& paths) override;
    std::unique_ptr<TastNode> BuildSelectStatement() override;
    void RecogniseObjectName(TtlWayPointsList& paths) override;
    std::unique_ptr<TSQLQualifiedName> BuildObjectName() override;
    void RecogniseExpression(TtlWayPointsList& paths) override;
    std::unique_ptr<TastNode> BuildExpression() override;
    void RecogniseSelectItem(TtlWayPointsList& paths) override;
    std::unique_ptr<TastNode> BuildSelectItem() override;
    void RecogniseSearchCondition(TtlWayPointsList& paths) override;
    std::unique_ptr<TastNode> BuildSearchCondition() override;
    void RecogniseFromObject(TtlWayPointsList& paths) override;
    std::unique_ptr<TSQLFromSource> BuildFromObject() override;
    void RecogniseIdentifier(TtlWayPointsList& paths) override;
    std::unique_ptr<TastTokenIdentifier> BuildIdentifier() override;

    // The decisions the builders read, in order (this thread's last build).
    static std::vector<int32_t>& Replayed();

private:
    void Sum(TtlWayPointsList& paths);
    void Term(TtlWayPointsList& paths);
    // What the entries build, before it is put under the root of the entry's class.
    std::unique_ptr<TastNode> BuildSelectBody();
    std::unique_ptr<TastNode> BuildExpressionBody();
    std::unique_ptr<TastNode> BuildSum();
    std::unique_ptr<TastNode> BuildTerm();
    int32_t Decide();
    std::unique_ptr<TastTokenIdentifier> IdentifierFromToken();
};

// The roots the entries hand back, of the classes the context promises; each holds what the
// test dialect built and writes it unchanged.
#define ORVEX_MINI_ROOT(Name, Base)                                                                             \
    class Name : public Base {                                                                                   \
        AST_CLASS_DECL()                                                                                         \
    public:                                                                                                      \
        using RootBase = Base;                                                                                   \
        explicit Name(TtlBaseSQLContext* context);                                                              \
        TastNode* Body() const { return FieldAs<TastNode>(FBodySlot); }                                         \
        void SetBody(std::unique_ptr<TastNode> body) { SetField(FBodySlot, body.release()); }                   \
        void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;                      \
                                                                                                                 \
    private:                                                                                                     \
        int FBodySlot;                                                                                           \
    };
ORVEX_MINI_ROOT(MiniSelect, TSQLSelectStatement)
ORVEX_MINI_ROOT(MiniExpression, TSQLExpressionItem)
ORVEX_MINI_ROOT(MiniSelectItem, TSQLSelectItem)
#undef ORVEX_MINI_ROOT

// "(" inner ")"
class MiniBrackets : public TastNode {
    AST_CLASS_DECL()
public:
    explicit MiniBrackets(TtlBaseSQLContext* context);
    TastNode* Inner() const { return FieldAs<TastNode>(FInnerSlot); }
    void SetInner(std::unique_ptr<TastNode> inner) { SetField(FInnerSlot, inner.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FInnerSlot;
};

// A node class with two child fields of its own, a subclass adding one more, and a grandchild.
class MiniPair : public TastNode {
    AST_CLASS_DECL()
public:
    explicit MiniPair(TtlBaseSQLContext* context);
    TastNode* Left() const { return FieldAs<TastNode>(FLeft); }
    TastNode* Right() const { return FieldAs<TastNode>(FRight); }
    void SetLeft(std::unique_ptr<TastNode> n) { SetField(FLeft, n.release()); }
    void SetRight(std::unique_ptr<TastNode> n) { SetField(FRight, n.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FLeft, FRight;
};

class MiniTriple : public MiniPair {
    AST_CLASS_DECL()
public:
    explicit MiniTriple(TtlBaseSQLContext* context);
    TastNode* Third() const { return FieldAs<TastNode>(FThird); }
    void SetThird(std::unique_ptr<TastNode> n) { SetField(FThird, n.release()); }

private:
    int FThird;
};

class MiniQuad : public MiniTriple {
    AST_CLASS_DECL()
public:
    using MiniTriple::MiniTriple;
};

// Extenders print a pair their own way; the second one carries a child field of its own.
class MiniPairExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    using TastExtender::TastExtender;
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class MiniPairExtenderNote : public MiniPairExtender {
    AST_CLASS_DECL()
public:
    explicit MiniPairExtenderNote(TtlBaseSQLContext* context);
    TastNode* Note() const { return FieldAs<TastNode>(FNote); }
    void SetNote(std::unique_ptr<TastNode> n) { SetField(FNote, n.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FNote;
};

class MiniPairExtenderOther : public MiniPairExtenderNote {
    AST_CLASS_DECL()
public:
    using MiniPairExtenderNote::MiniPairExtenderNote;
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class MiniSyntaxProvider : public TtlBaseSyntaxProvider {
public:
    explicit MiniSyntaxProvider(TtlIdentCaseSensitivity sens = TtlIdentCaseSensitivity::icsSensitiveUpperCase,
                                std::u16string quoteBegin = u"\"", std::u16string quoteEnd = u"\"");
    TtlScannerClass GetScannerClass() const override { return &CreateScannerOf<MiniScanner>; }
    TtlParserClass GetParserClass() const override { return &CreateParserOf<MiniParser>; }
    std::u16string GetIdentQuoteBegin() const override { return FQuoteBegin; }
    std::u16string GetIdentQuoteEnd() const override { return FQuoteEnd; }

    // Parser settings handed to every parser it makes.
    bool MergeEnabled = true;
    int MaxLivePaths = 0;

protected:
    void PrepareParser(TtlBaseParser& parser) override;

private:
    std::u16string FQuoteBegin, FQuoteEnd;
};

extern const TtlSyntaxProviderClass MiniSyntaxProviderClass;


// A context over the mini provider, for tests that parse and print with it.
struct Dialect {
    MiniSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    explicit Dialect(TtlIdentCaseSensitivity sens = TtlIdentCaseSensitivity::icsSensitiveUpperCase) : Provider(sens)
    {
        Context.SetSyntaxProvider(&Provider);
    }
};

// The ASCII texts of these tests, one unit to a char.
inline std::string Utf8(const std::u16string& s)
{
    std::string out;
    for (char16_t ch : s)
        out += static_cast<char>(ch);
    return out;
}

} // namespace orvex::test
