/*
 * Scripts XML schema collections and rebuilds their schema text from the server's catalog of
 * schema components. Loading an item hands a query function to RebuildMsXmlSchema, where
 * TSchemaWriter walks the component rows once, derives the nesting from the scope ids, and runs
 * further queries for the details of each component. Elements are collected in a body buffer while
 * the schema header stays unfinished, because some header attributes are known only after the body
 * has been written. The finished text is what the create and alter scripts embed.
 */
#include "metadata/mssql/MsXmlSchemas.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsDependencies.h"
#include "platform/base/Utf.h"

#include <cctype>
#include <charconv>
#include <fmt/format.h>

namespace orvex {

namespace {

// Indexed by the TMsXmlView value, as is kStandardViews, so both tables must keep the same entries
// in the order of that enumeration. The last entry alone uses {1}; the others ignore the second
// argument.
const char* const kEarlyViews[] = {
    "SELECT * FROM sys.xml_components WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_components WHERE xml_collection_id = {0}",
    "SELECT * FROM sys.xml_model_groups WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_elements WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_attributes WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_types WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_component_placements WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_component_placements WHERE placed_xml_component_id = {0}",
    "SELECT * FROM sys.xml_facets WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_wildcard_namespaces WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_wildcards WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_schema_namespaces WHERE (xml_collection_id = {0}) AND (xml_namespace_id = {1}) "};
// Queries that list their columns must include those the writer looks up by name: a column absent
// from the row reads as empty text and raises no error.
const char* const kStandardViews[] = {
    "SELECT *  FROM sys.xml_schema_components  WHERE xml_component_id = {0}",
    "SELECT *  FROM sys.xml_schema_components WHERE xml_collection_id = {0}",
    "SELECT * FROM sys.xml_schema_model_groups WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_schema_elements WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_schema_attributes WHERE xml_component_id = {0}",
    "SELECT * FROM  sys.xml_schema_types WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_schema_component_placements WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_schema_component_placements WHERE placed_xml_component_id = {0}",
    "SELECT * FROM sys.xml_schema_facets WHERE xml_component_id = {0}",
    "SELECT namespace FROM sys.xml_schema_wildcard_namespaces WHERE xml_component_id = {0}",
    "SELECT * FROM sys.xml_schema_wildcards WHERE xml_component_id = {0}",
    "SELECT name, xml_namespace_id FROM sys.xml_schema_namespaces WHERE (xml_collection_id = {0}) AND "
    "(xml_namespace_id = {1}) "};

// Bound to the schema prefix when no type from another collection was referenced.
constexpr const char* kXmlSchemaNamespace = "http://www.w3.org/2001/XMLSchema";

std::string RightTrimmed(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// Treats a missing column, a NULL and a blank value alike, as empty text. Trailing blanks go as
// well, so a padded code such as "L " still compares equal to "L".
std::string Text(const TMsXmlRow& row, const char* column)
{
    const auto it = row.find(column);
    if (it == row.end() || std::holds_alternative<TNull>(it->second))
        return {};
    return RightTrimmed(MsValueText(it->second));
}

// Text that is not a number, or is too large, gives 0. Callers test ids with > 0, so 0 reads as no
// component.
std::int64_t Int(const TMsXmlRow& row, const char* column)
{
    const std::string text = Text(row, column);
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Accepts a real boolean as well as the texts 1 and true. A NULL or a missing column counts as
// false.
bool Flag(const TMsXmlRow& row, const char* column)
{
    const auto it = row.find(column);
    if (it == row.end())
        return false;
    if (const auto* b = std::get_if<bool>(&it->second))
        return *b;
    const std::string text = Text(row, column);
    return text == "1" || SameTextAscii(text, "true");
}

// Attribute values cannot hold a raw quote, ampersand or less-than sign.
std::string EscapeAttribute(std::string_view value)
{
    std::string out;
    for (char c : value) {
        // Looks at input characters only, so the ampersand of an entity just written is not
        // escaped a second time.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The trailing blank is part of the word: it separates the tag from the first attribute, since
// Attr puts a blank only after itself. In an end tag the same blank stands before the closing
// bracket, where XML allows it. The words are also stored in FOpen and compared there, blank
// included.
std::string TagWordOfKind(char kind)
{
    switch (kind) {
    case 'A': return "attribute ";
    case 'E': return "element ";
    case 'G': return "attributeGroup ";
    case 'C': return "complexSimpleType ";
    case 'K': return "complexType ";
    case 'L': return "listType ";
    case 'P': return "primitiveType ";
    case 'S': return "simpleType ";
    case 'U': return "unionType ";
    case 'Z': return "anySimpleType ";
    // Three kinds of wildcard share one word; WriteComponent treats them alike too.
    case 'N': case 'V': case 'W': return "any ";
    default: return {};
    }
}

// A code outside the table repeats the word of the facet before it, which the caller passes in;
// for the first facet that is empty.
std::string FacetWord(const std::string& kind, const std::string& previous)
{
    static const std::pair<const char*, const char*> words[] = {
        {"LG", "length "},       {"LN", "minLength "},    {"LX", "maxLength "},    {"PT", "pattern "},
        {"EU", "enumeration "},  {"IN", "minInclusive "}, {"IX", "maxInclusive "}, {"EN", "minExclusive "},
        {"EX", "maxExclusive "}, {"DT", "totalDigits  "}, {"DF", "fractionDigits "}, {"WS", "whiteSpace "}};
    for (const auto& [code, word] : words)
        if (kind == code)
            return word;
    return previous;
}

// Writes one collection. FBody takes the tags of the current schema, FHeader its unfinished start
// tag, and CloseSchema joins the two into FOut. FLevel is the indentation depth and FOpen the
// stack of parents that still need an end tag; both have to rise and fall together, or the
// indentation drifts.
class TSchemaWriter {
public:
    TSchemaWriter(int collectionId, bool early, const TMsXmlQuery& query)
        : FCollectionId(collectionId), FEarly(early), FQuery(query)
    {
    }

    std::optional<std::string> Run();

private:
    std::vector<TMsXmlRow> Rows(TMsXmlView view, int id, int namespaceId = 0) const
    {
        // Each call is a query on the server, so the cost of a rebuild grows with the number of
        // components.
        return FQuery(MsXmlViewSQL(view, FEarly, id, namespaceId));
    }
    // Four blanks per level. A negative level counts as 0, because converting it to size_t would
    // ask for a huge string.
    std::string Indent() const { return std::string(static_cast<std::size_t>(FLevel > 0 ? FLevel : 0) * 4, ' '); }
    // Valid only between StartTag and the closing bracket, as it writes straight into the body.
    // Values are escaped here, so callers pass them raw.
    void Attr(const std::string& name, const std::string& value) { FBody += name + "=\"" + EscapeAttribute(value) + "\" "; }
    void StartTag(const std::string& word) { FBody += "<" + FPrefix + ":" + word; }
    void EndTag(const std::string& word) { FBody += "</" + FPrefix + ":" + word + ">\r\n"; }
    std::string NamespaceName(int collection, int namespaceId) const
    {
        const auto rows = Rows(msxNamespace, collection, namespaceId);
        return rows.empty() ? std::string() : Text(rows.front(), "name");
    }
    void OpenSchema(int namespaceId);
    void CloseSchema();
    void CloseParents();
    // A referenced component: its name alone in this collection, else prefixed.
    std::string ComponentReference(int id, bool recordNamespace);
    void WriteComponent(const TMsXmlRow& row, const std::string& word, char kind);

    int FCollectionId;
    bool FEarly;
    // Held by reference, so the function must outlive the writer. RebuildMsXmlSchema creates and
    // runs the writer within one expression, which meets this.
    const TMsXmlQuery& FQuery;
    std::string FOut, FHeader, FBody;
    std::string FPrefix;
    int FLevel = 0;
    // Tag words of enclosing components, outermost first.
    std::vector<std::string> FOpen;
    std::string FElementQual, FAttributeQual;
    // Namespace of the first type found in another collection, kept until the current schema is
    // closed.
    std::string FForeignNamespace;
    bool FSchemaOpen = false;
};

// Uses FPrefix, which Run must set beforehand. The start tag is left open here, and CloseSchema
// completes it. Clearing the body loses nothing, as CloseSchema has moved the previous schema to
// FOut.
void TSchemaWriter::OpenSchema(int namespaceId)
{
    std::string name = NamespaceName(FCollectionId, namespaceId);
    if (name.empty())
        name = "XXX";
    FHeader = "<" + FPrefix + ":schema targetNamespace = \"" + EscapeAttribute(name) + "\"\r\n  xmlns = \"" +
              EscapeAttribute(name) + "\"\r\n";
    FBody.clear();
    ++FLevel;
    FSchemaOpen = true;
}

void TSchemaWriter::CloseSchema()
{
    // Run calls this before the first schema is opened as well, and then nothing may be written.
    if (!FSchemaOpen)
        return;
    // With no element or attribute seen so far, the form is the one XML Schema assumes by default.
    if (FElementQual.empty())
        FElementQual = "unqualified";
    if (FAttributeQual.empty())
        FAttributeQual = "unqualified";
    FHeader += "  elementFormDefault = \"" + FElementQual + "\"\r\n";
    FHeader += "  attributeFormDefault = \"" + FAttributeQual + "\"\r\n";
    // Can only be written now: the namespace bound to the prefix depends on the type references
    // met while the body was written.
    FHeader += "  xmlns:" + FPrefix + " = \"" +
               EscapeAttribute(FForeignNamespace.empty() ? std::string(kXmlSchemaNamespace) : FForeignNamespace) +
               "\">\r\n\r\n";
    // The next schema has to find its own foreign namespace.
    FForeignNamespace.clear();
    --FLevel;
    FOut += FHeader + FBody + Indent() + "</" + FPrefix + ":schema >\r\n";
    FBody.clear();
    FSchemaOpen = false;
}

// Closes the innermost parent first. With FOpen holding complexType and then sequence, it ends
// sequence one level further out, then complexType another level out, and leaves the stack empty.
void TSchemaWriter::CloseParents()
{
    const bool any = !FOpen.empty();
    while (!FOpen.empty()) {
        --FLevel;
        FBody += Indent();
        EndTag(FOpen.back());
        FOpen.pop_back();
    }
    if (any)
        FBody += "\r\n";
}

// Costs one query for the component and, for the first foreign one, a second for its namespace. An
// unknown id gives an empty reference.
std::string TSchemaWriter::ComponentReference(int id, bool recordNamespace)
{
    const auto rows = Rows(msxComponentById, id);
    if (rows.empty())
        return {};
    const TMsXmlRow& placed = rows.front();
    const std::string name = Text(placed, "name");
    const int collection = static_cast<int>(Int(placed, "xml_collection_id"));
    if (collection == FCollectionId)
        return name;
    // One prefix can be bound to one namespace, so the first foreign namespace is kept. References
    // to a base type pass false and leave it alone.
    if (recordNamespace && FForeignNamespace.empty())
        FForeignNamespace = NamespaceName(collection, static_cast<int>(Int(placed, "xml_namespace_id")));
    return FPrefix + ":" + name;
}

// Writes the start tag with its attributes and any facets, but no end tag: Run adds that later,
// once it knows from the next row whether children follow. The order of the blocks matters,
// because attributes are accepted only until the closing bracket is written.
void TSchemaWriter::WriteComponent(const TMsXmlRow& row, const std::string& word, char kind)
{
    const int id = static_cast<int>(Int(row, "xml_component_id"));
    FBody += Indent();
    StartTag(word);
    if (const std::string name = Text(row, "name"); !name.empty())
        Attr("name", name);

    // Joins the names whose flag is set with blanks. Extension and substitution set, restriction
    // not, gives block="extension substitution"; with no flag set the attribute is left out.
    auto blockOrFinal = [this](const char* attribute, std::initializer_list<std::pair<bool, const char*>> parts) {
        std::string list;
        for (const auto& [on, text] : parts)
            if (on)
                list += (list.empty() ? "" : " ") + std::string(text);
        if (!list.empty())
            Attr(attribute, list);
    };
    if (kind == 'E') {
        const auto rows = Rows(msxElement, id);
        if (!rows.empty()) {
            const TMsXmlRow& e = rows.front();
            const bool fixed = Flag(e, "is_default_fixed");
            if (fixed)
                Attr("fixed", Text(e, "default_value"));
            if (Flag(e, "is_abstract"))
                Attr("abstract", "true");
            if (Flag(e, "is_nillable"))
                Attr("nillable", "true");
            blockOrFinal("block", {{Flag(e, "is_extension_blocked"), "extension"},
                                   {Flag(e, "is_restriction_blocked"), "restriction"},
                                   {Flag(e, "is_substitution_blocked"), "substitution"}});
            blockOrFinal("final", {{Flag(e, "is_final_extension"), "extension"},
                                   {Flag(e, "is_final_restriction"), "restriction"}});
            // XML Schema forbids fixed and default on the same element, and both take their value
            // from default_value, so the flag decides which one is written.
            if (!fixed && !Text(e, "default_value").empty())
                Attr("default", Text(e, "default_value"));
            FElementQual = Flag(e, "must_be_qualified") ? "qualified" : "unqualified";
        }
    } else if (kind == 'A') {
        const auto rows = Rows(msxAttribute, id);
        if (!rows.empty()) {
            const TMsXmlRow& a = rows.front();
            const bool fixed = Flag(a, "is_default_fixed");
            if (fixed)
                Attr("fixed", Text(a, "default_value"));
            else if (!Text(a, "default_value").empty())
                Attr("default", Text(a, "default_value"));
            FAttributeQual = Flag(a, "must_be_qualified") ? "qualified" : "unqualified";
        }
    } else if (kind == 'C' || kind == 'K' || kind == 'L' || kind == 'P' || kind == 'S' || kind == 'U' || kind == 'Z') {
        const auto rows = Rows(msxType, id);
        if (!rows.empty()) {
            const TMsXmlRow& t = rows.front();
            if (Flag(t, "is_abstract"))
                Attr("abstract", "true");
            if (Flag(t, "allows_mixed_content"))
                Attr("mixed", "true");
            // Types have no substitution to block, unlike elements, but their final list can also
            // name list and union.
            blockOrFinal("block", {{Flag(t, "is_extension_blocked"), "extension"},
                                   {Flag(t, "is_restriction_blocked"), "restriction"}});
            blockOrFinal("final", {{Flag(t, "is_final_extension"), "extension"},
                                   {Flag(t, "is_final_restriction"), "restriction"},
                                   {Flag(t, "is_final_list_member"), "list"},
                                   {Flag(t, "is_final_union_member"), "union"}});
        }
    }
    if (kind == 'N' || kind == 'V' || kind == 'W') {
        const auto rows = Rows(msxWildcard, id);
        if (!rows.empty()) {
            const TMsXmlRow& w = rows.front();
            const std::string process = Text(w, "process_content");
            // The stored letter P becomes skip, while L and S become lax and strict.
            if (process == "L")
                Attr("processContents", "lax");
            else if (process == "P")
                Attr("processContents", "skip");
            else if (process == "S")
                Attr("processContents", "strict");
            if (!Flag(w, "disallow_namespaces")) {
                const auto namespaces = Rows(msxWildcardNamespaces, id);
                Attr("namespace", namespaces.empty() ? std::string() : Text(namespaces.front(), "namespace"));
            }
        }
    }
    // placement: defaults, then occurrences, then the placed type
    const auto placements = Rows(msxPlacementOf, id);
    if (!placements.empty()) {
        const TMsXmlRow& p = placements.front();
        const bool fixed = Flag(p, "is_default_fixed");
        if (fixed)
            Attr("fixed", Text(p, "default_value"));
        else if (!Text(p, "default_value").empty())
            Attr("default", Text(p, "default_value"));
    }
    const auto placedBy = Rows(msxPlacementOfPlaced, id);
    if (!placedBy.empty()) {
        const TMsXmlRow& p = placedBy.front();
        std::string max = Text(p, "max_occurences");
        if (max != "1") {
            if (const std::string min = Text(p, "min_occurences"); !min.empty())
                Attr("minOccurs", min);
            // The largest 32-bit integer marks an open upper end. A minimum of 0 with a maximum of
            // 2147483647 gives minOccurs="0" maxOccurs="unbounded".
            Attr("maxOccurs", max == "2147483647" ? std::string("unbounded") : max);
        }
    }
    // Model groups are left out because all, choice and sequence take no type attribute. An id of
    // 0 means that no component is placed.
    if (!placements.empty() && kind != 'M') {
        const int placed = static_cast<int>(Int(placements.front(), "placed_xml_component_id"));
        if (placed > 0)
            Attr("type", ComponentReference(placed, true));
    }
    FBody += ">";

    // A derived component gets a nested derivation element only when it has facets of its own;
    // otherwise its tag stays without this content.
    const int base = static_cast<int>(Int(row, "base_xml_component_id"));
    if (base > 0) {
        const auto facets = Rows(msxFacets, id);
        if (!facets.empty()) {
            // The description doubles as the tag name, for example RESTRICTION as restriction. The
            // blank is added for the start tag alone, to separate it from the base attribute.
            const std::string derivation = AsciiLower(Text(row, "derivation_desc"));
            FBody += "\r\n";
            ++FLevel;
            FBody += Indent();
            StartTag(derivation + " ");
            Attr("base", ComponentReference(base, false));
            FBody += ">";
            ++FLevel;
            FBody += "\r\n";
            std::string facetWord;
            for (const TMsXmlRow& f : facets) {
                // Passes the previous word along, so that FacetWord can fall back on it.
                facetWord = FacetWord(Text(f, "kind"), facetWord);
                FBody += Indent() + "<" + FPrefix + ":" + facetWord;
                if (Flag(f, "is_fixed"))
                    Attr("fixed", "true");
                if (const std::string value = Text(f, "value"); !value.empty())
                    Attr("value", value);
                FBody += "/>\r\n";
            }
            --FLevel;
            FBody += Indent();
            EndTag(derivation);
            --FLevel;
            // Indents the component's own end tag, which Run writes next; both level steps have
            // been undone by now.
            FBody += Indent();
        }
    }
}

// Works from the previous row alone: a higher scope id means a child of the previous component, an
// equal one a sibling, and 0 the top level. Take complexType 10 (scope 0), sequence 11 (scope 10),
// elements 12 and 13 (scope 11), then 14 (scope 0). Row 11 pushes complexType, row 12 pushes
// sequence, row 13 ends element 12, and row 14 ends element 13, then sequence, then complexType.
// Rows therefore have to arrive with parents ahead of their children.
std::optional<std::string> TSchemaWriter::Run()
{
    FOut = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";
    const auto components = Rows(msxComponentsOfCollection, FCollectionId);
    // Tells the caller that there is nothing to rebuild, as opposed to returning a bare XML
    // declaration.
    if (components.empty())
        return std::nullopt;
    std::string word;
    int scope = 0;
    // A missing namespace id reads as 0, so starting at -1 lets even such a first row open a
    // schema.
    int namespaceId = -1;
    bool first = true;
    for (const TMsXmlRow& row : components) {
        const std::string previousWord = word;
        const int previousScope = scope;
        scope = static_cast<int>(Int(row, "scoping_xml_component_id"));
        const std::string kindText = Text(row, "kind");
        const char kind = kindText.empty() ? ' ' : kindText[0];
        // The kind says only that this is a model group; its compositor decides between all,
        // choice and sequence.
        if (kind == 'M') {
            const auto groups = Rows(msxModelGroup, static_cast<int>(Int(row, "xml_component_id")));
            const std::string compositor = groups.empty() ? std::string() : Text(groups.front(), "compositor");
            word = compositor == "A" ? "all " : compositor == "C" ? "choice " : compositor == "S" ? "sequence " : "";
        } else {
            word = TagWordOfKind(kind);
        }

        // The previous component turns out to be a parent, so its end tag is put off by storing
        // its word.
        if (scope > 0 && scope > previousScope) {
            FBody += "\r\n";
            ++FLevel;
            FOpen.push_back(previousWord);
        } else if (scope > 0 && scope < previousScope) {
            if (!FOpen.empty() && FOpen.back() == previousWord)
                FBody += "\r\n";
            else
                EndTag(previousWord);
            if (!FOpen.empty()) {
                --FLevel;
                FBody += Indent();
                EndTag(FOpen.back());
                FOpen.pop_back();
            }
        } else if (scope > 0 && scope == previousScope) {
            // A sibling follows, so the previous component had no children and can be ended.
            EndTag(previousWord);
        } else if (scope <= 0 && !first) {
            // Back at the top level: the last component ends first, then the parents around it.
            // This happens before the prefix can change below, so the end tags match their start
            // tags.
            EndTag(previousWord);
            CloseParents();
        }

        const int rowNamespace = static_cast<int>(Int(row, "xml_namespace_id"));
        if (rowNamespace != namespaceId) {
            // Must run while FPrefix still has the old value. Going from namespace 1 to 2, the end
            // tag of the schema needs xs1, while OpenSchema needs xs2.
            CloseSchema();
            FPrefix = "xs" + std::to_string(rowNamespace);
            OpenSchema(rowNamespace);
            namespaceId = rowNamespace;
        }
        FPrefix = "xs" + std::to_string(rowNamespace);
        WriteComponent(row, word, kind);
        first = false;
    }
    // The loop ends a component only when the next row arrives, so the last one is still open
    // here, with its parents and the schema around it.
    EndTag(word);
    CloseParents();
    CloseSchema();
    return FOut;
}

} // namespace

std::string MsXmlViewSQL(TMsXmlView view, bool earlyNames, int id, int namespaceId)
{
    // The format text is chosen at run time, hence fmt::runtime. The view is used as an index
    // without a range check, so it must be a valid enumerator.
    return fmt::format(fmt::runtime(earlyNames ? kEarlyViews[view] : kStandardViews[view]), id, namespaceId);
}

// Takes nine characters from the first 9 in the text and reads the number behind their last dot as
// the build. "9.00.1116" gives 1116 and true; "9.00.1399.06" is cut to "9.00.1399" and gives
// false. "8.00.2039" leaves just "9", which has no dot, so the answer is false.
bool MsXmlUsesEarlyViewNames(const std::string& versionText)
{
    const std::size_t nine = versionText.find('9');
    if (nine == std::string::npos)
        return false;
    const std::string part = versionText.substr(nine, 9);
    const std::size_t dot = part.rfind('.');
    if (dot == std::string::npos || dot + 1 >= part.size())
        return false;
    int build = 0;
    const char* begin = part.data() + dot + 1;
    const char* end = part.data() + part.size();
    const auto result = std::from_chars(begin, end, build);
    // Anything but digits up to the end of the part means the build is not known, and the standard
    // names are used.
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    return build < 1117;
}

// Returns no value when the collection has no component rows.
std::optional<std::string> RebuildMsXmlSchema(int collectionId, bool earlyNames, const TMsXmlQuery& query)
{
    return TSchemaWriter(collectionId, earlyNames, query).Run();
}

std::string MsXmlSchemaCollsSQL(int version, const std::string& name)
{
    // XML schema collections arrived with SQL Server 2005; older servers get an empty query text.
    if (!IsMsSql2005OrLater(version))
        return {};
    std::string sql = "SELECT xc.xml_collection_id AS id, xc.name, xc.create_date, xc.modify_date, s.name AS owner, "
                      "CAST(p.[value] AS nvarchar(4000)) AS cmt FROM sys.xml_schema_collections xc INNER JOIN "
                      "sys.schemas s ON s.schema_id = xc.schema_id LEFT OUTER JOIN sys.extended_properties p ON "
                      "p.major_id = xc.xml_collection_id AND p.name = 'MS_Description'";
    // The full list leaves out the built-in collection named sys.
    return sql + (name.empty() ? " WHERE xc.name != 'sys' ORDER BY xc.name, s.name"
                               : " WHERE xc.name = " + MsUnicodeLiteral(name));
}

// ---- collection item ---------------------------------------------------------------------

void TMSXMLSchemaColl::Assign(const TMetaPersistent& source)
{
    TMSBaseItem::Assign(source);
    if (const auto* o = dynamic_cast<const TMSXMLSchemaColl*>(&source)) {
        CreateDate = o->CreateDate;
        ModifyDate = o->ModifyDate;
        FSchemaText = o->FSchemaText;
        CollectionId = o->CollectionId;
    }
}

std::string TMSXMLSchemaColl::GetCreateSQL()
{
    std::string sql = "CREATE XML SCHEMA COLLECTION " + BracketMsIdent(GetOwner()) + "." + BracketMsIdent(GetName()) +
                      " AS " + MsExecText(FSchemaText) + "\r\nGO";
    // The description goes in a batch of its own behind GO, since it needs the collection to
    // exist.
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

// Takes the plain columns from the row, then rebuilds the schema text through extra queries.
// Without a connected database the second part is skipped and FSchemaText stays as it was.
void TMSXMLSchemaColl::LoadFromRow(TDataSet& row)
{
    CollectionId = static_cast<int>(MsRowInt(row, "id"));
    SetComment(MsRowText(row, "cmt"));
    // A missing column, a NULL or a value of another type gives the zero date.
    auto dateOf = [&row](const char* column) {
        const int i = row.FieldIndex(column);
        const TVariant value = i < 0 ? TVariant{} : row.GetValue(i);
        const auto* ts = std::get_if<TTimestamp>(&value);
        return ts ? ts->ToDateTime() : TDateTime(0);
    };
    CreateDate = dateOf("create_date");
    ModifyDate = dateOf("modify_date");
    TMSDatabase* database = GetDatabase();
    if (!database || !database->GetConnected())
        return;
    // the component rows are read whole before the next query runs on the connection
    const TMsXmlQuery query = [database](const std::string& sql) {
        std::vector<TMsXmlRow> rows;
        database->ForEachRow(sql, [&rows](TDataSet& r) {
            TMsXmlRow values;
            // Keys are stored in lower case because the writer looks columns up by lower-case
            // names.
            for (int i = 0; i < r.FieldCount(); ++i)
                values[AsciiLower(r.GetFieldDef(i).Name)] = r.GetValue(i);
            rows.push_back(std::move(values));
        });
        return rows;
    };
    // When no text comes back, the earlier FSchemaText is kept.
    if (auto text = RebuildMsXmlSchema(CollectionId, MsXmlUsesEarlyViewNames(database->GetServerVersionText()), query))
        FSchemaText = *text;
}

std::string TMSXMLSchemaColl::GetDropSQL(const std::string& name)
{
    return "DROP XML SCHEMA COLLECTION " + BracketMsIdent(GetOwner()) + "." + BracketMsIdent(name) + "\r\nGO";
}

// Adds the objects that use this collection: the first half of the union finds table and view
// columns typed with it, the second finds routine parameters. Both halves must list the same
// columns in the same order, and parameters leave colname empty. The catalog views queried do not
// exist before SQL Server 2005.
void TMSXMLSchemaColl::GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses)
{
    TMSBaseItem::GetDependencies(usedBy, uses);
    if (!HasDependencies() || !IsMsSql2005OrLater(MsVersionOf(this)))
        return;
    const std::string n = MsUnicodeLiteral(GetName());
    AppendMsRelatedObjects(
        *this,
        "SELECT do.name, do.type, du.name AS usrname, CAST(0 AS bit) AS onobj,  c.name AS colname  FROM sys.types t  "
        "INNER JOIN sys.schemas s ON s.schema_id = t.schema_id  INNER JOIN sys.columns c ON t.user_type_id = "
        "c.user_type_id  INNER JOIN sys.objects do ON do.object_id = c.object_id  INNER JOIN sys.schemas du ON "
        "du.schema_id = do.schema_id  INNER JOIN sys.xml_schema_collections xs ON xs.xml_collection_id = "
        "c.xml_collection_id  WHERE xs.name = " +
            n +
            " UNION SELECT o.name, o.type, u.name AS usrname, CAST(1 AS bit) AS onobj, '' AS colname FROM sys.types pt "
            "INNER JOIN sys.schemas pts ON pt.schema_id = pts.schema_id INNER JOIN sys.parameters p ON p.user_type_id "
            "= pt.user_type_id INNER JOIN sys.objects o ON p.object_id = o.object_id INNER JOIN sys.schemas u ON "
            "o.schema_id = u.schema_id INNER JOIN sys.xml_schema_collections xs ON xs.xml_collection_id = "
            "p.xml_collection_id WHERE xs.name = " +
            n,
        msrDependents, usedBy, uses);
}

// Names the item for the extended property calls as pairs of level type and level name, first the
// schema and then the collection. Without a database the first type falls back to schema.
std::string TMSXMLSchemaColl::GetExtPropLevels(const std::string& name)
{
    const TMSDatabase* database = GetDatabase();
    return fmt::format("'{}', {}, 'XML SCHEMA COLLECTION', {}", database ? database->GetSchemaLevelName() : "schema",
                       MsExecText(GetOwner()), MsExecText(name));
}

std::string TMSXMLSchemaColl::GetAlterSQL(const std::string& name)
{
    std::string sql;
    // ADD extends the stored collection with components and takes none away. A changed comment is
    // appended separately below, so the script may consist of that alone.
    if (HasChanged(1))
        sql = "ALTER XML SCHEMA COLLECTION " + BracketMsIdent(GetOwner()) + "." + BracketMsIdent(GetName()) + " ADD " +
              MsExecText(FSchemaText) + "\r\nGO";
    AppendCommentChange(sql, name);
    return sql;
}

std::string TMSXMLSchemaColls::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    const TMSDatabase* database = GetMsDatabase();
    return MsXmlSchemaCollsSQL(database ? database->GetServerVersion() : 0, name);
}

} // namespace orvex
