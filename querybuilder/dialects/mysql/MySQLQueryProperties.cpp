/*
 * Carries the MySQL options of one SELECT block between the syntax tree and a set of plain fields
 * that can be edited. Load fills the fields from the block and its extender, and Save writes them
 * back after Validate has accepted the texts. String values are held without their outer
 * apostrophes, and counts are held as decimal text, so both are checked and converted on the way
 * back. Escapes inside a string are neither decoded nor added, which lets a loaded text return to
 * the tree as it was written.
 */
#include "querybuilder/dialects/mysql/MySQLQueryProperties.h"

#include "platform/base/Utf.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/common/GeneratedParser.h"
#include "querybuilder/dialects/mysql/MySQLNodes.h"
#include "querybuilder/dialects/mysql/MySQLSyntaxProvider.h"
#include "querybuilder/dialects/mysql/generated/MySQLGrammar.h"

#include <fmt/format.h>

namespace orvex {

namespace {

using TOption = TMYSQLSelectIntoOutfile::TOption;

// A missing token gives an empty text, and a text that does not start with an apostrophe comes
// back whole. Otherwise only the outer characters go: 'a\tb' becomes a\tb with its backslash kept,
// and a lone apostrophe becomes empty.
std::u16string Unquoted(const TastTokenString* token)
{
    if (token == nullptr)
        return {};
    const std::u16string& text = token->Text();
    if (text.empty() || text[0] != u'\'')
        return text;
    return text.size() < 2 ? std::u16string() : text.substr(1, text.size() - 2);
}

std::u16string Decimal(std::int32_t n)
{
    // The digits and the minus sign are ASCII, so widening them one by one is a correct conversion
    // to UTF-16.
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// A non-negative whole number that fits the clause; raises naming the text otherwise.
std::int32_t Count(const std::u16string& text)
{
    // The limit is tested after each digit, so the wider type never overflows however long the
    // text is. For 2147483648 the value goes from 214748364 to 2147483648 at the last digit and is
    // refused. Empty text, signs and spaces are refused too, while leading zeros pass.
    long long value = 0;
    bool ok = !text.empty();
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            ok = false;
            break;
        }
        value = value * 10 + (c - u'0');
        if (value > INT32_MAX) {
            ok = false;
            break;
        }
    }
    if (!ok)
        throw EtlSQLError::CreateNoToken(
            QBText("tlQBBadRowCount", u"A row count or offset is a whole number from 0 to 2147483647"), text);
    return static_cast<std::int32_t>(value);
}

// The text between apostrophes must read as exactly one string: a stray quote or a trailing
// backslash would change the statement.
void CheckLiteralText(TtlBaseSQLContext& context, const std::u16string& text)
{
    TtlBaseSyntaxProvider* provider = context.SyntaxProvider();
    std::unique_ptr<TtlBaseScanner> scanner = provider->CreateScanner();
    scanner->SetText(u"'" + text + u"'");
    // The length test makes the first token span the whole text plus its two apostrophes. For a'b
    // the scanned text is 'a'b', where the first string ends after three characters instead of the
    // five required.
    if (scanner->GetTokenCount() != 2 || scanner->GetToken(0).Kind != mysql::tkString ||
        scanner->GetToken(0).Text.size() != text.size() + 2)
        throw EtlSQLError::CreateNoToken(
            QBText("tlQBBadStringText", u"The text cannot stand between apostrophes as one string"), text);
}

// Adds the apostrophes without escaping anything, so the text must have passed CheckLiteralText
// first.
std::unique_ptr<TastTokenString> Literal(TtlBaseSQLContext& context, const std::u16string& text)
{
    return TastToken::CreateWithText<TastTokenString>(&context, u"'" + text + u"'");
}

} // namespace

void TMySQLQueryProperties::Load(TSQLSubQuerySelectExpression& block)
{
    auto& extender = RequireExtender<TMYSQLSubQuerySelectExpressionExtender>(block);
    // The cast gives null when there is no provider or it is not the MySQL one; the version test
    // below is then skipped and CalcFoundRowsEnabled is true.
    const auto* provider = dynamic_cast<const TtlMYSQLSyntaxProvider*>(block.Context()->SyntaxProvider());
    HighPriority = extender.HasOption(soHighPriority);
    StraightJoin = extender.HasOption(soStraightJoin);
    SmallResult = extender.HasOption(soSmallResult);
    BigResult = extender.HasOption(soBigResult);
    BufferResult = extender.HasOption(soBufferResult);
    CalcFoundRows = extender.HasOption(soCalcFoundRows);
    CalcFoundRowsEnabled = provider == nullptr || provider->ServerVersionNumber() > 40000;
    // Two flags in the tree become one switch and one choice. If both flags are present, soCache
    // wins and NoCache is false; if neither is, NoCache keeps its previous value.
    CacheOption = extender.HasOption(soCache) || extender.HasOption(soNoCache);
    if (CacheOption)
        NoCache = !extender.HasOption(soCache) && extender.HasOption(soNoCache);

    IntoShown = block.Context()->SyntaxProvider() == nullptr || !block.Context()->SyntaxProvider()->DenyIntoClause();
    if (IntoShown) {
        TMYSQLSelectIntoFile* into = extender.IntoClause();
        Into = into != nullptr;
        if (into != nullptr && into->InheritsFrom(TMYSQLSelectIntoOutfile::Class)) {
            auto& outfile = static_cast<TMYSQLSelectIntoOutfile&>(*into);
            DumpFile = false;
            // The box records whether the option is present at all, which differs from an option
            // present with an empty string. The last argument is the text to show when it is
            // absent.
            auto load = [&](TOption option, bool& box, std::u16string& text, const char16_t* empty) {
                box = outfile.Option(option) != nullptr;
                text = box ? Unquoted(outfile.Option(option)) : empty;
            };
            load(TOption::FieldsTerminated, FieldsTerminated, FieldsTerminatedText, u"");
            load(TOption::FieldsEnclosed, FieldsEnclosed, FieldsEnclosedText, u"");
            OptionallyEnclosed = outfile.OptionallyEnclosed;
            // The default is two backslash characters, since between apostrophes MySQL reads them
            // as one. A single backslash would escape the closing apostrophe and fail
            // CheckLiteralText.
            load(TOption::FieldsEscaped, FieldsEscaped, FieldsEscapedText, u"\\\\");
            load(TOption::LinesStarting, LinesStarting, LinesStartingText, u"");
            load(TOption::LinesTerminated, LinesTerminated, LinesTerminatedText, u"");
            FileName = Unquoted(into->FileName());
        } else if (into != nullptr) {
            // An INTO node that is not an outfile is treated as a dump file, which has a file name
            // but no field or line options.
            DumpFile = true;
            FileName = Unquoted(into->FileName());
        }
    }

    // The rollup flag lives on the GROUP BY list's extender, so a block without that list loads as
    // false.
    TastExtender* groupBy = block.GroupBy() != nullptr ? block.GroupBy()->Extender() : nullptr;
    WithRollup = groupBy != nullptr && groupBy->InheritsFrom(TMYSQLGroupByListExtender::Class) &&
                 static_cast<TMYSQLGroupByListExtender*>(groupBy)->WithRollup;

    TSQLLimit* limit = extender.Limit();
    Limit = limit != nullptr;
    if (limit != nullptr) {
        LimitText = Decimal(limit->LimitCount);
        // True for both the comma form and the OFFSET form, as both node classes derive from
        // TSQLOffsetLimit.
        Offset = limit->InheritsFrom(TSQLOffsetLimit::Class);
        if (Offset)
            OffsetText = Decimal(static_cast<TSQLOffsetLimit*>(limit)->OffsetCount);
    }
    // Mode 0 means no lock, 2 is share mode, and another value counts as a lock without share
    // mode. Save writes back 0, 1 or 2.
    Lock = extender.LockMode != 0;
    if (Lock)
        InShareMode = extender.LockMode == 2;
}

void TMySQLQueryProperties::Validate(TSQLSubQuerySelectExpression& block) const
{
    // Count is called here only for its exception. An offset is checked only along with a limit,
    // because Save ignores it otherwise.
    if (Limit) {
        Count(LimitText);
        if (Offset)
            Count(OffsetText);
    }
    if (!IntoShown || !Into)
        return;
    TtlBaseSQLContext& context = *block.Context();
    CheckLiteralText(context, FileName);
    if (DumpFile)
        return;
    // Pairs each box with its text, so a text whose box is off may hold anything. The pointers
    // refer to this object's own fields and avoid copying the strings.
    const std::pair<bool, const std::u16string*> texts[] = {{FieldsTerminated, &FieldsTerminatedText},
                                                            {FieldsEnclosed, &FieldsEnclosedText},
                                                            {FieldsEscaped, &FieldsEscapedText},
                                                            {LinesStarting, &LinesStartingText},
                                                            {LinesTerminated, &LinesTerminatedText}};
    for (const auto& [on, text] : texts)
        if (on)
            CheckLiteralText(context, *text);
}

void TMySQLQueryProperties::Save(TSQLSubQuerySelectExpression& block) const
{
    // Must come first: a bad text or count raises here, before anything in the block has been
    // changed.
    Validate(block);
    TtlBaseSQLContext& context = *block.Context();
    auto& extender = RequireExtender<TMYSQLSubQuerySelectExpressionExtender>(block);
    extender.SetOption(soHighPriority, HighPriority);
    extender.SetOption(soBigResult, BigResult);
    extender.SetOption(soBufferResult, BufferResult);
    extender.SetOption(soStraightJoin, StraightJoin);
    extender.SetOption(soSmallResult, SmallResult);
    extender.SetOption(soCalcFoundRows, CalcFoundRows);
    // At most one of the two cache flags is set, and both are cleared when CacheOption is off,
    // whatever NoCache holds.
    extender.SetOption(soCache, CacheOption && !NoCache);
    extender.SetOption(soNoCache, CacheOption && NoCache);

    // The old clause goes in every case, and a new node is built from the fields only when INTO is
    // both shown and chosen.
    extender.SetIntoClause(nullptr);
    if (IntoShown && Into) {
        std::unique_ptr<TMYSQLSelectIntoFile> into;
        if (DumpFile) {
            into = NewNode<TMYSQLSelectIntoDumpFile>(&context);
        } else {
            auto outfile = NewNode<TMYSQLSelectIntoOutfile>(&context);
            // Captures outfile by reference, so it must not be called after the pointer has been
            // moved into the common variable below.
            auto set = [&](TOption option, bool box, const std::u16string& text) {
                outfile->SetOption(option, box ? Literal(context, text) : nullptr);
            };
            set(TOption::FieldsTerminated, FieldsTerminated, FieldsTerminatedText);
            set(TOption::FieldsEnclosed, FieldsEnclosed, FieldsEnclosedText);
            outfile->OptionallyEnclosed = OptionallyEnclosed;
            set(TOption::FieldsEscaped, FieldsEscaped, FieldsEscapedText);
            set(TOption::LinesStarting, LinesStarting, LinesStartingText);
            set(TOption::LinesTerminated, LinesTerminated, LinesTerminatedText);
            into = std::move(outfile);
        }
        // Both kinds of node need the file name, and it has to be set before ownership passes to
        // the extender.
        into->SetFileName(Literal(context, FileName));
        extender.SetIntoClause(std::move(into));
    }

    // The flag is written only where a GROUP BY list with the MySQL extender exists to hold it; no
    // list is created for it.
    if (block.GroupBy() != nullptr) {
        TastExtender* groupBy = block.GroupBy()->Extender();
        if (groupBy != nullptr && groupBy->InheritsFrom(TMYSQLGroupByListExtender::Class))
            static_cast<TMYSQLGroupByListExtender*>(groupBy)->WithRollup = WithRollup;
    }

    if (Limit) {
        TSQLLimit* limit = extender.Limit();
        if (Offset) {
            // A comma form stays a comma form.
            if (limit == nullptr || !limit->InheritsFrom(TSQLOffsetLimit::Class)) {
                // SetLimit takes ownership of the new node, so the working pointer is read back
                // from the extender. An existing offset node is reused instead: LIMIT 5, 10
                // changed to offset 20 stays in the comma form as LIMIT 20, 10.
                extender.SetLimit(NewNode<TSQLLimitOffset>(&context));
                limit = extender.Limit();
            }
            static_cast<TSQLOffsetLimit*>(limit)->OffsetCount = Count(OffsetText);
        } else if (limit == nullptr || &limit->ClassType() != &TSQLLimit::Class) {
            // The condition compares the exact class, because an offset node also inherits from
            // TSQLLimit. With InheritsFrom, a block whose offset was switched off would keep its
            // old offset node.
            extender.SetLimit(NewNode<TSQLLimit>(&context));
            limit = extender.Limit();
        }
        // Shared by both branches, as the row count sits in the base class of the plain and offset
        // nodes.
        limit->LimitCount = Count(LimitText);
    } else {
        extender.SetLimit(nullptr);
    }
    // Lock decides first, so InShareMode has no effect while Lock is off.
    extender.LockMode = !Lock ? 0 : InShareMode ? 2 : 1;
}

} // namespace orvex
