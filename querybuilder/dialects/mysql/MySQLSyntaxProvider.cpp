/*
 * Answers the query builder's questions about MySQL: which scanner and parser to create, which
 * functions and operators to offer, and what the connected server holds. The server version is one
 * number that the support flags in the header compare against; it is set by hand, copied by
 * Assign, or refreshed at the start of LoadMetadataObjects. Most catalog requests go to a MySQL
 * routine first and fall back to the base provider when that gives no answer.
 */
#include "querybuilder/dialects/mysql/MySQLSyntaxProvider.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataFetchers.h"
#include "querybuilder/dialects/mysql/MySQLNodes.h"
#include "querybuilder/dialects/mysql/MySQLParser.h"
#include "querybuilder/dialects/mysql/MySQLScanner.h"

#include <string>

namespace orvex {

// Pairs the provider's registered name with the factory that creates it.
const TtlSyntaxProviderClass MYSQLSyntaxProviderClass{"TtlMYSQLSyntaxProvider",
                                                      &CreateProviderOf<TtlMYSQLSyntaxProvider>};

namespace {

std::u16string Decimal(int n)
{
    // The digits are plain ASCII, so copying them character by character gives correct UTF-16.
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Writes a one-digit part with a leading zero, so that 7 becomes "07" and is not read back as 70.
// Zero stays "0", and 12 stays "12".
std::u16string PadVersionPart(int n)
{
    std::u16string text = Decimal(n);
    return n != 0 && text.size() == 1 ? u"0" + text : text;
}

} // namespace

// The extenders add the MySQL parts to core nodes. TMySQLQueryProperties depends on them: a select
// block made under another provider does not carry what it loads and saves.
TtlMYSQLSyntaxProvider::TtlMYSQLSyntaxProvider()
{
    SetIdentCaseSens(TtlIdentCaseSensitivity::icsNonSensitive);
    RegisterExtender(TSQLSubQuerySelectExpression::Class, TMYSQLSubQuerySelectExpressionExtender::Class);
    RegisterExtender(TSQLGroupByList::Class, TMYSQLGroupByListExtender::Class);
    RegisterExtender(TastTokenString::Class, TMYSQLastTokenStringExtender::Class);
}

void TtlMYSQLSyntaxProvider::SetServerVersionNumber(int value)
{
    if (value == FServerVersionNumber)
        return;
    FServerVersionNumber = value;
    NotifyChanged();
}

// Writes the number so that reading it back gives the same number, given that a one-digit part
// counts as tens. 51000 has minor 10 and becomes "5.1"; 50107 has minor 1 and release 7 and
// becomes "5.01.07"; 51200 becomes "5.12".
std::u16string TtlMYSQLSyntaxProvider::ServerVersionNumberToText(int n)
{
    std::u16string text = Decimal(n / 10000);
    const int m = (n % 10000) / 100;
    text += u".";
    // Up to 9 the part is padded, and a two-digit part not ending in zero is written whole. Only
    // 10, 20 and so on are cut to their first digit.
    text += m <= 9 || m % 10 != 0 ? PadVersionPart(m) : Decimal((n % 10000) / 1000);
    const int r = n % 100;
    // A release of zero is left out altogether; 30 is written as ".3" by the same rule as the
    // minor part.
    if (r != 0) {
        text += u".";
        text += r <= 9 || r % 10 != 0 ? PadVersionPart(r) : Decimal(r / 10);
    }
    return text;
}

std::u16string TtlMYSQLSyntaxProvider::GetServerVersion() const
{
    return ServerVersionNumberToText(FServerVersionNumber);
}

void TtlMYSQLSyntaxProvider::SetServerVersion(std::u16string_view text)
{
    SetServerVersionNumber(MySQLParseServerVersion(text));
}

// AnsiQuotes is read at each call, so a scanner created earlier keeps its mode. The field is
// public and setting it sends no change notice.
TtlScannerClass TtlMYSQLSyntaxProvider::GetScannerClass() const
{
    return AnsiQuotes ? &CreateScannerOf<MYSQLANSIScanner> : &CreateScannerOf<MYSQLScanner>;
}

TtlParserClass TtlMYSQLSyntaxProvider::GetParserClass() const
{
    return &CreateParserOf<MYSQLParser>;
}

// Names the aggregates that accept a star as their argument; Count also stands in the standard
// list.
void TtlMYSQLSyntaxProvider::GetStarAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    list.AddName(u"Count", false);
}

void TtlMYSQLSyntaxProvider::GetDialectAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    for (const char16_t* name : {u"Bit_And", u"Bit_Or", u"Bit_XOr", u"Std", u"StdDev", u"StdDev_Pop", u"StdDev_Samp",
                                 u"Var_Pop", u"Var_Samp", u"Variance"})
        list.AddName(name, false);
}

void TtlMYSQLSyntaxProvider::GetStandardAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    for (const char16_t* name : {u"Avg", u"Count", u"Max", u"Min", u"Sum"})
        list.AddName(name, false);
}

void TtlMYSQLSyntaxProvider::GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const
{
    static constexpr const char16_t* kNames[] = {
        u"If", u"IfNull", u"NullIf", u"ASCII", u"Bin", u"Bit_Length", u"Char_Length", u"Char", u"Character_Length",
        u"Concat_Ws", u"Concat", u"Conv", u"ELT", u"Export_Set", u"Field", u"Find_In_Set", u"Format", u"Hex",
        u"Insert", u"Instr", u"LCase", u"Left", u"Length", u"Load_File", u"Locate", u"Lower", u"LPad", u"LTrim",
        u"Make_Set", u"Mid", u"Oct", u"Octet_Length", u"Ord", u"Position", u"Quote", u"Repeat", u"Replace",
        u"Reverse", u"Right", u"RPad", u"RTrim", u"SoundEx", u"Space", u"StrCmp", u"SubString_Index", u"SubString",
        u"SubStr", u"Trim", u"UCase", u"UnHex", u"Upper", u"AddDate", u"AddTime", u"Convert_TZ", u"CurDate",
        u"Current_Date", u"Current_Time", u"Current_TimeStamp", u"CurTime", u"Date_Add", u"Date_Format", u"Date_Sub",
        u"Date", u"DateDiff", u"Day", u"DayName", u"DayOfMonth", u"DayOfWeek", u"DayOfYear", u"Extract",
        u"From_Days", u"From_UnixTime", u"Get_Format", u"Hour", u"Last_Day", u"LocalTime", u"LocalTimestamp",
        u"MakeDate", u"MakeTime", u"Microsecond", u"Minute", u"Month", u"MonthName", u"Now", u"Period_Add",
        u"Period_Diff", u"Quarter", u"Sec_To_Time", u"Second", u"Str_To_Date", u"SubDate", u"SubTime", u"SysDate",
        u"Time_Format", u"Time_To_Sec", u"Time", u"TimeDiff", u"Timestamp", u"TimestampAdd", u"TimestampDiff",
        u"To_Days", u"Unix_Timestamp", u"UTC_Date", u"UTC_Time", u"UTC_Timestamp", u"Week", u"WeekDay",
        u"WeekOfYear", u"Year", u"YearWeek", u"Cast", u"ExtractValue", u"UpdateXML", u"AES_Decrypt", u"AES_Encrypt",
        u"Benchmark", u"Bit_Count", u"Charset", u"Coercibility", u"Collation", u"Compress", u"Connection_Id",
        u"Current_User", u"Database", u"Decode", u"Default", u"DES_Decrypt", u"DES_Encrypt", u"Encode", u"Encrypt",
        u"Found_Rows", u"Get_Lock", u"INet_AToN", u"INet_NToA", u"Is_Free_Lock", u"Is_Used_Lock", u"Last_Insert_Id",
        u"Master_Pos_Wait", u"MD5", u"Name_Const", u"Old_Password", u"Password", u"Release_Lock", u"Row_Count",
        u"Schema", u"Session_User", u"SHA1", u"SHA", u"Sleep", u"System_User", u"Uncompress",
        u"Uncompressed_Length", u"User", u"UUID", u"Values", u"Version"};
    // Change this number together with the list. It also catches a forgotten comma, since two
    // neighbouring literals would silently join into one name.
    static_assert(std::size(kNames) == 156);
    list.Clear();
    for (const char16_t* name : kNames)
        list.AddBuiltin(name); // written as they stand: "Left" is a keyword, never a quoted name
}

void TtlMYSQLSyntaxProvider::GetComparisonOperators(std::vector<std::u16string>& list) const
{
    list = {u"=", u"<=>", u"<", u"<=", u">", u">=", u"<>", u"!="};
}

// Builds a query that brings back column descriptions without rows. For an empty field list and
// the object t the text is "select * from t a where 0<>0 limit 0". Both arguments are inserted as
// they stand, so names must come already quoted where they need it.
std::u16string TtlMYSQLSyntaxProvider::GetFieldsProbeSQL(std::u16string_view fieldList,
                                                         std::u16string_view object) const
{
    std::u16string sql = u"select ";
    sql += fieldList.empty() ? u"*" : fieldList;
    sql += u" from ";
    sql += object;
    sql += u" a where 0<>0 limit 0";
    return sql;
}

// Compares whole names after folding ASCII letters, so VARCHAR is found but the name must come
// without a length. The two binary types count as character types here.
bool TtlMYSQLSyntaxProvider::IsNonCharacterType(std::u16string_view typeName) const
{
    std::u16string lower(typeName);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    return lower != u"char" && lower != u"varchar" && lower != u"binary" && lower != u"varbinary";
}

int TtlMYSQLSyntaxProvider::IsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    const int answer = MySQLIsSupportConnectedServer(provider);
    // Only the answer 3 passes the question on to the base provider; any other answer is returned
    // unchanged.
    return answer == 3 ? TtlBaseSyntaxProvider::IsSupportConnectedServer(provider) : answer;
}

void TtlMYSQLSyntaxProvider::GetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list)
{
    if (!MySQLGetDatabasesList(context, list))
        TtlBaseSyntaxProvider::GetDatabasesList(context, list);
}

std::unique_ptr<TSQLQualifiedName> TtlMYSQLSyntaxProvider::GetDefaultDatabaseName(TtlBaseSQLContext& context)
{
    std::unique_ptr<TSQLQualifiedName> name;
    // An exception leaves the name null, so a failed request and a missing answer both end in the
    // base provider's default name.
    try {
        name = MySQLGetDefaultDatabaseName(context);
    } catch (const std::exception&) {
    }
    return name != nullptr ? std::move(name) : TtlBaseSyntaxProvider::GetDefaultDatabaseName(context);
}

// While AutoCalcServerVersion is set, each load overwrites a version set by hand; clear it first
// to keep a chosen version. The refresh comes before the loading, so the version flags already
// follow the new number while objects are read.
void TtlMYSQLSyntaxProvider::LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                 const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (AutoCalcServerVersion) {
        // Written without a change notice: loading refreshes what the server says.
        try {
            FServerVersionNumber = MySQLGetServerVersion(context.MetadataProvider());
        } catch (const std::exception&) {
            // When the server cannot be asked, this low number turns off every version-gated flag
            // in the header, since the lowest limit there is 39999. Loading goes on regardless.
            FServerVersionNumber = 30000;
        }
    }
    if (!MySQLLoadMetadataObjects(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataObjects(context, container, filter, database);
}

void TtlMYSQLSyntaxProvider::LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                   const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    // The MySQL routine always runs first. If it gives no answer and TryToSelectLinksViaDriver is
    // off, as by default, no relations are added by the base and no error is raised here.
    if (!MySQLLoadMetadataRelations(context, container, filter, database) && TryToSelectLinksViaDriver)
        TtlBaseSyntaxProvider::LoadMetadataRelations(context, container, filter, database);
}

// Has no fallback to the base provider, unlike the other loading methods.
void TtlMYSQLSyntaxProvider::LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    MySQLLoadObjectFields(context, object);
}

void TtlMYSQLSyntaxProvider::Assign(const TtlBaseSyntaxProvider& source)
{
    TtlBaseSyntaxProvider::Assign(source);
    // From a provider of another dialect only the base part is taken over.
    if (const auto* my = dynamic_cast<const TtlMYSQLSyntaxProvider*>(&source)) {
        // The version travels as text, which works because ServerVersionNumberToText keeps every
        // part readable. Going through the setter also sends the change notice when the number
        // differs.
        SetServerVersion(my->GetServerVersion());
        AutoCalcServerVersion = my->AutoCalcServerVersion;
        AnsiQuotes = my->AnsiQuotes;
    }
}

} // namespace orvex
