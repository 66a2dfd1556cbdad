// The metadata XML text: the elements written, what reading accepts and how bad files fail.
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataXML.h"
#include "querybuilder/core/tests/MiniDialect.h"

#include <gtest/gtest.h>
#include <sstream>

namespace orvex::test {
namespace {

// Checks the XML text of a metadata container in both directions: what GetXML writes, what SetXML
// accepts, and what remains when reading fails. The fixture supplies a container with a dialect, a
// helper that builds the expected root element, and a helper that turns a failed read into its
// message. Round trips compare whole texts, while the reading tests feed in handwritten fragments
// with missing, unknown or malformed parts.
struct XmlFixture {
    MiniSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    TtlMetadataContainer Container{nullptr, &Context};
    TtlBaseSQLContext* C = &Context;
    XmlFixture()
    {
        Context.SetSyntaxProvider(&Provider);
        Container.SetLoadingFlag(true);
    }
    // An empty body gives a root element that closes itself, as the writer produces it for an
    // empty container. The result is compared character by character, so the order of the
    // attributes matters.
    std::string Root(std::string_view body)
    {
        const std::string start = "<metadata xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                  "xsi:noNamespaceSchemaLocation=\"" +
                                  TtlMetadataXMLSettings::SchemaLocation + "\"";
        return body.empty() ? start + "/>" : start + ">" + std::string(body) + "</metadata>";
    }
    // An empty result means that the text was read without an error. The container keeps whatever
    // was read before a failure, so tests can count the objects afterwards.
    std::string Error(std::string_view xml)
    {
        try {
            Container.SetXML(U16(xml));
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST(MetadataXML, EmptyContainerRoundTrip)
{
    XmlFixture f;
    const std::string xml = U8(f.Container.GetXML());
    EXPECT_EQ(xml, f.Root(""));
    // The table added here must be gone after reading: SetXML replaces the contents instead of
    // adding to them.
    f.Container.AddNew<TtlMetadataTable>();
    f.Container.SetXML(U16(xml));
    EXPECT_EQ(f.Container.Count(), 0);
}

TEST(MetadataXML, ObjectsFieldsAndRelationsRoundTrip)
{
    XmlFixture f;
    f.Container.SetDefaultDatabase(f.Context.ParseQualifiedName(u"sales").get());
    f.Container.DefaultSchemas().AddIdentifierText(u"dbo");
    f.Container.CustomAggregateFunctions().Add(*f.Context.ParseQualifiedName(u"median"));
    auto* orders = f.Container.AddNew<TtlMetadataTable>();
    orders->SetNames(u"sales", u"dbo", u"orders");
    orders->SetAltName(u"Orders");
    // The brackets and the ampersand have to be escaped in the file and come back unchanged.
    orders->ShortDescription = u"All <orders> & more";
    TtlMetadataField* id = orders->OwnFields().AddFieldByText(u"id");
    id->FieldType = ftInteger;
    id->PrimaryKey = true;
    id->Nullable = false;
    TtlMetadataField* total = orders->OwnFields().AddFieldByText(u"total");
    total->Size = 10;
    total->Scale = 2;
    total->AltName = u"Total";
    TtlMetadataRelation* r = orders->OwnRelations().AddNew();
    r->IsForeignKey = true;
    r->KeyFields().Add(*f.Context.ParseQualifiedName(u"id"));
    r->ChildFields().Add(*f.Context.ParseQualifiedName(u"order_id"));
    // A new relation has the key cardinality one. None must therefore be written as an empty
    // element, since leaving it out would read back as one.
    r->SetKeyCardinality(cardNone);
    auto child = TastTokenIdentifier::CreateWith(f.C, false, u"lines");
    r->SetChildName(child.get());
    auto* empty = f.Container.AddNew<TtlMetadataView>();
    empty->SetNames(u"", u"", u"v");
    // The list is loaded but has no fields, which is written as an empty fields element, unlike a
    // list that was never loaded.
    empty->OwnFields().Loaded = true;
    auto* proc = f.Container.AddNew<TtlMetadataProcedure>();
    proc->SetNames(u"", u"", u"p");
    // The parameters of a procedure are not part of this file format, and the search for
    // "parameters" below confirms it.
    proc->Parameters().AddNew();

    const std::u16string xml = f.Container.GetXML();
    const std::string text = U8(xml);
    // The type is written as the number of the field type together with the platform it belongs
    // to.
    EXPECT_NE(text.find("<type platform=\"delphi\">3</type>"), std::string::npos) << text;
    EXPECT_NE(text.find("<nullable>0</nullable>"), std::string::npos);
    EXPECT_NE(text.find("<relation type=\"fk\">"), std::string::npos);
    EXPECT_NE(text.find("<key_cardinality></key_cardinality>"), std::string::npos);
    EXPECT_NE(text.find("<fields/>"), std::string::npos);
    EXPECT_EQ(text.find("parameters"), std::string::npos);
    EXPECT_NE(text.find("<default_schemas><item name=\"dbo\" case_sens=\"0\"/></default_schemas>"), std::string::npos);

    TtlMetadataContainer copy(nullptr, f.C);
    copy.SetLoadingFlag(true);
    copy.SetXML(xml);
    // The view's empty fields element reads back as fields not loaded, which are not written.
    std::u16string expected = xml;
    // "<fields/>" has nine characters. The first one found belongs to the view, because the table
    // before it has fields of its own.
    expected.erase(expected.find(u"<fields/>"), 9);
    // Comparing the whole texts also covers values that have no check of their own below.
    EXPECT_EQ(copy.GetXML(), expected);
    ASSERT_EQ(copy.Count(), 3);
    auto* read = copy.Items(0);
    EXPECT_EQ(read->Kind(), TtlMetadataKind::Table);
    EXPECT_EQ(read->ShortDescription, u"All <orders> & more");
    EXPECT_EQ(copy.FindObjectByAltName(u"ORDERS"), read);
    EXPECT_EQ(read->GetFields().Items(1)->Scale, 2);
    EXPECT_EQ(read->GetRelations().Items(0)->KeyCardinality(), cardNone);
    EXPECT_EQ(read->GetRelations().Items(0)->ChildCardinality(), cardMany);
    // An empty fields element reads back as not loaded.
    EXPECT_FALSE(copy.Items(1)->GetFields().Loaded);
    EXPECT_EQ(copy.CustomAggregateFunctions().Count(), 1);
}

TEST(MetadataXML, FieldTypesByPlatform)
{
    // The platform decides how the content is read: a number for "delphi", a type name for "NET",
    // a type code for "java". So 12 gives ftString under "java" only because it goes through the
    // code table. Without a platform both names and numbers are accepted, and an unfamiliar
    // platform is read as a number. The platform's name ignores case. Values that are no number,
    // out of range or missing give ftUnknown, not an error.
    struct Case {
        std::string_view Type;
        int FieldType;
    } cases[] = {
        {"<type platform=\"delphi\">24</type>", ftWideString}, {"<type platform=\"NET\">string</type>", ftWideString},
        {"<type>int32</type>", ftInteger},                     {"<type>24</type>", ftWideString},
        {"<type platform=\"java\">12</type>", ftString},       {"<type platform=\"Java\">1111</type>", ftUnknown},
        {"<type platform=\"delphi\">x</type>", ftUnknown},     {"<type>-1</type>", ftUnknown},
        {"<type platform=\"other\">3</type>", 3},              {"", ftUnknown},
        {"<type>300</type>", ftUnknown},
    };
    for (const Case& c : cases) {
        XmlFixture f;
        f.Container.SetXML(U16(f.Root("<table><name name=\"t\" case_sens=\"0\"/><fields><field><name><item "
                                      "name=\"c\"/></name>" +
                                      std::string(c.Type) + "</field></fields></table>")));
        // Stops the test if nothing was read, because the next line uses the first object without
        // a check.
        ASSERT_EQ(f.Container.Count(), 1);
        EXPECT_EQ(f.Container.Items(0)->GetFields().Items(0)->FieldType, c.FieldType) << c.Type;
    }
}

TEST(MetadataXML, ReadingDefaultsAndTolerances)
{
    XmlFixture f;
    f.Container.CustomAggregateFunctions().Add(*f.Context.ParseQualifiedName(u"median"));
    // The fragment mixes spellings and gaps on purpose: "-1" and "1" both count as true for
    // case_sens, "True" works as a flag, and elements with unknown names are skipped inside an
    // object as well as at the top.
    f.Container.SetXML(U16(f.Root(
        "<view><name name=\"V\" case_sens=\"-1\"/><system>True</system><visible>0</visible>"
        "<relations><relation type=\"FK\"><child_name name=\"c\"/></relation><relation type=\"pk\"/>"
        "<relation><key_cardinality>*</key_cardinality><child_cardinality></child_cardinality></relation></relations>"
        "<fields><field><name><item name=\"a\"/></name></field></fields><unknown/></view>"
        "<table><name name=\"t\" case_sens=\"1\"/></table><nonsense/>")));
    ASSERT_EQ(f.Container.Count(), 2);
    TtlMetadataObject* v = f.Container.Items(0);
    EXPECT_TRUE(v->Name().Quoted());
    EXPECT_TRUE(v->System);
    EXPECT_FALSE(v->Visible);
    TtlMetadataRelationsList& relations = v->GetRelations();
    ASSERT_EQ(relations.Count(), 3);
    // The relation type is compared without regard to case, and a type other than "fk" is accepted
    // but gives no foreign key.
    EXPECT_TRUE(relations.Items(0)->IsForeignKey);
    // This relation has no cardinality elements, so it keeps the one that a new relation starts
    // with.
    EXPECT_EQ(relations.Items(0)->KeyCardinality(), cardOne);
    EXPECT_FALSE(relations.Items(1)->IsForeignKey);
    EXPECT_EQ(relations.Items(2)->KeyCardinality(), cardMany);
    // An element that is present but empty means none, which differs from an element that is
    // absent.
    EXPECT_EQ(relations.Items(2)->ChildCardinality(), cardNone);
    // The field has no nullable element and therefore counts as nullable.
    EXPECT_TRUE(v->GetFields().Items(0)->Nullable);
    EXPECT_TRUE(v->GetFields().Loaded);
    EXPECT_TRUE(f.Container.Items(1)->Name().Quoted());
    // Reading keeps the custom aggregates it finds no element for, and clears the defaults.
    EXPECT_EQ(f.Container.CustomAggregateFunctions().Count(), 1);
    EXPECT_EQ(f.Container.DefaultSchemas().Count(), 0);
}

TEST(MetadataXML, BadFilesFailClearly)
{
    // ObjectsLeft shows how far reading got. A text that cannot be parsed or has the wrong root
    // leaves nothing, not even the earlier contents. A bad value stops reading at that point: a
    // and b remain in the fourth case, b being the object with the bad value, and c is never
    // reached. The message names both the value and its element.
    struct Case {
        std::string_view Xml;
        std::string_view Error;
        int ObjectsLeft;
    } cases[] = {
        {"<metadata><table>", "Error parsing XML: Start-end tags mismatch at offset 16", 0},
        {"", "Error parsing XML: No document element found at offset 0", 0},
        {"<Metadata/>", "Bad XML file: tag \"metadata\" not found.", 0},
        {"<metadata><table><name name=\"a\"/></table><table><name name=\"b\"/><system>maybe</system></table>"
         "<table><name name=\"c\"/></table></metadata>",
         "Could not convert variant of type (String) into type (Boolean): \"maybe\" in element \"system\"", 2},
        {"<metadata><table><name name=\"a\"/><fields><field><size>1x</size></field></fields></table></metadata>",
         "Could not convert variant of type (String) into type (Integer): \"1x\" in element \"size\"", 1},
    };
    for (const Case& c : cases) {
        XmlFixture f;
        // Gives the container an object to lose. With an empty one, a count of 0 would not show
        // that the old contents were removed.
        f.Container.AddNew<TtlMetadataTable>();
        EXPECT_EQ(f.Error(c.Xml), c.Error) << c.Xml;
        EXPECT_EQ(f.Container.Count(), c.ObjectsLeft) << c.Xml;
    }
}

TEST(MetadataXML, HostileFilesDoNotCrash)
{
    XmlFixture f;
    // 100000 nested elements would exhaust the stack if each level cost a recursive call.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<table>";
    // The elements are never closed, so this has to end in an ordinary error message.
    EXPECT_NE(f.Error("<metadata>" + deep), "");
    std::string closed = deep;
    for (int i = 0; i < 100000; ++i)
        closed += "</table>";
    // The same depth with all elements closed is well formed and is accepted. Only the outermost
    // table becomes an object, and the tables inside it are skipped like other unknown elements.
    EXPECT_EQ(f.Error("<metadata>" + closed + "</metadata>"), "");
    EXPECT_EQ(f.Container.Count(), 1);
    const std::string good = f.Root("<table><name name=\"t\"/><fields><field><name><item name=\"c\"/></name></field>"
                                    "</fields></table>");
    // Cuts a good file at every seventh position. The messages do not matter here, but Error
    // catches only Exception, so anything else thrown would fail the test.
    for (std::size_t cut = 1; cut < good.size(); cut += 7)
        f.Error(good.substr(0, cut));
}

TEST(MetadataXML, SynonymsAreWrittenWithTheirTargetsFields)
{
    XmlFixture f;
    auto* t = f.Container.AddNew<TtlMetadataTable>();
    t->SetNames(u"", u"dbo", u"orders");
    t->OwnFields().AddFieldByText(u"id");
    auto* s = f.Container.AddNew<TtlMetadataSynonym>();
    s->SetNames(u"", u"dbo", u"o");
    // The synonym has no fields of its own. Those in its element below come from dbo.orders, and
    // the reference is written as well, after the fields.
    s->SetReferencedNames(u"", u"dbo", u"orders");
    const std::string xml = U8(f.Container.GetXML());
    // The field is nullable, and no nullable element is written for it. The element appears in the
    // round trip above, where the value is false.
    EXPECT_NE(xml.find("<synonym><schema name=\"dbo\" case_sens=\"0\"/><name name=\"o\" case_sens=\"0\"/><system>0"
                       "</system><visible>1</visible><fields><field><name><item name=\"id\" case_sens=\"0\"/></name>"
                       "<type platform=\"delphi\">0</type></field></fields><ref_schema name=\"dbo\" case_sens=\"0\"/>"
                       "<ref_name name=\"orders\" case_sens=\"0\"/></synonym>"),
              std::string::npos)
        << xml;
}

TEST(MetadataXML, ParameterElements)
{
    XmlFixture f;
    TtlMetadataParametersList list(nullptr, f.C);
    list.AddNew();
    pugi::xml_document document;
    // Writing takes the parent node and the name of the element to create in it. Each parameter
    // then becomes an element called "parameters".
    list.WriteToXML(document, "list");
    std::ostringstream out;
    // Without indentation and declaration the output is one fixed text that can be compared
    // exactly.
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    EXPECT_EQ(out.str(), "<list><parameters><name name=\"\" case_sens=\"0\"/><type>0</type><param_type>0</param_type>"
                         "</parameters></list>");
    // The type of a parameter carries no platform here. It may be a number or a type name, and a
    // negative number gives ftUnknown.
    struct Case {
        std::string_view Type;
        int FieldType;
    } cases[] = {{"3", 3}, {"int64", ftLargeint}, {"-1", ftUnknown}};
    for (const Case& c : cases) {
        pugi::xml_document doc;
        // The text is a temporary that ends with this statement. That is fine because load_string
        // parses a copy of its own.
        doc.load_string(("<list><parameters><name name=\"p\"/><type>" + std::string(c.Type) +
                         "</type><param_type>1</param_type><size>4</size></parameters></list>")
                            .c_str());
        TtlMetadataParametersList read(nullptr, f.C);
        // Reading takes the list element itself, whereas writing takes its parent.
        read.ReadItemsFromXML(doc.child("list"));
        ASSERT_EQ(read.Count(), 1);
        EXPECT_EQ(read.Items(0)->FieldType, c.FieldType);
        EXPECT_EQ(read.Items(0)->ParamType, ptInput);
        EXPECT_EQ(read.Items(0)->Size, 4);
        EXPECT_EQ(read.Items(0)->Name().Text(), u"p");
    }
}

} // namespace
} // namespace orvex::test
