/*
 * Exercises the XML storage layer from both ends: objects with published properties are saved to
 * text and loaded back, and the reader, the escaping functions and the string builder are driven
 * directly. The fixture classes hold the data, and their property registrations decide what goes
 * into a document and in which order. Most storage tests go through Save, Load and Doc, which use
 * in-memory streams, while the file tests use a temporary folder named after the process. Expected
 * results come from exact text, from a second parser working on generated documents, or from the
 * error messages.
 */
#include "framework/XMLFunx.h"
#include "framework/XMLStorage.h"
#include "framework/XMLWriter.h"
#include "framework/XMLReaderErrors.h"
#include "framework/StringBuilder.h"
#include "platform/base/Utf.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <random>
#include <sstream>
#include <unistd.h>

namespace orvex {
namespace {

namespace fs = std::filesystem;

// A single value is stored by its identifier, a set of values as a number with one bit per
// ordinal: xcRed is 1, xcGreen 2 and xcBlue 4, so red and blue together give 5.
ORVEX_ENUM(TXsColor, xcRed, xcGreen, xcBlue);

// The non-empty default makes it visible whether a load emptied the text or left it alone. The
// WriteEmpty checks lean on it too, because a fresh child still has a text to write.
class TXsChild : public TPersistent {
    ORVEX_PERSISTENT(TXsChild, TPersistent)
    std::string Text = "initial";
};

class TXsItem : public TCollectionItem {
    ORVEX_PERSISTENT(TXsItem, TCollectionItem)
    std::string Name;
    int Size = 0;
};

// A collection with a published property of its own. In the file Caption stands inside the section
// in front of item0, so the section mixes properties and numbered items.
class TXsItems : public TCollectionOf<TXsItem> {
    ORVEX_PERSISTENT(TXsItems, TCollection)
    std::string Caption;
};

// The object of the file layout test: text, integer, float, boolean, string list, owned object.
class TXsSample : public TPersistent {
    ORVEX_PERSISTENT(TXsSample, TPersistent)
    std::string Text;
    int Number = 0;
    double Ratio = 0;
    bool Flag = false;
    TStringList Lines;
    TXsChild Child;
};

// Everything else a storage knows.
class TXsFull : public TXsSample {
    // Publishes nine more properties on top of the inherited ones. Adding, removing or reordering
    // a property changes the text that the tests below search for.
    ORVEX_PERSISTENT(TXsFull, TXsSample)
    TXsColor Color = xcRed;
    TSet<TXsColor> Colors;
    TXsItems Items;
    // The default differs from the 99 that the round-trip test assigns, so a reader that did take
    // the element over would be noticed.
    std::int64_t Big = 7;
    // Stays null in these tests, to show that a published pointer without an object produces no
    // element.
    TXsChild* Missing = nullptr;
    // Stored as its character code, so 'Z' appears in the file as 90.
    char Letter = 'a';
    TDateTime When = 0;
    TVariant Any;
    std::u16string Wide;
};

// A getter that fails half way through a save.
class TXsBroken : public TPersistent {
    ORVEX_PERSISTENT(TXsBroken, TPersistent)
    bool Fail = false;
};

} // namespace

// The registrations sit outside the unnamed namespace, which is closed above and reopened below.
// Elements are written in the order of the Prop calls: A is already out when the getter of B
// throws, and the failed-save test depends on that order.
ORVEX_PUBLISHED(TXsBroken,
    .Prop("A", [](const TXsBroken&) { return std::string("a"); })
    .Prop("B", [](const TXsBroken& b) {
        if (b.Fail) throw Exception("disk full");
        return std::string("b");
    }))
ORVEX_PUBLISHED(TXsChild, .Prop("Text", &TXsChild::Text))
ORVEX_PUBLISHED(TXsItem, .Prop("Name", &TXsItem::Name).Prop("Size", &TXsItem::Size))
ORVEX_PUBLISHED(TXsItems, .Prop("Caption", &TXsItems::Caption))
ORVEX_PUBLISHED(TXsSample,
    .Prop("Text", &TXsSample::Text)
    .Prop("Number", &TXsSample::Number)
    .Prop("Ratio", &TXsSample::Ratio)
    .Prop("Flag", &TXsSample::Flag)
    .Prop("Lines", &TXsSample::Lines)
    .Prop("Child", &TXsSample::Child))
ORVEX_PUBLISHED(TXsFull,
    .Prop("Color", &TXsFull::Color)
    .Prop("Colors", &TXsFull::Colors)
    .Prop("Items", &TXsFull::Items)
    .Prop("Big", &TXsFull::Big)
    .Prop("Missing", &TXsFull::Missing)
    .Prop("Letter", &TXsFull::Letter)
    .Prop("When", &TXsFull::When)
    .Prop("Any", &TXsFull::Any)
    .Prop("Wide", &TXsFull::Wide))

namespace {

// Returns the document that the storage writes for one object. The storage lives only for this
// call and holds a plain pointer to the object, so nothing outlasts the return. With writeEmpty
// false, empty texts and empty sets are left out.
std::string Save(TPersistent& object, bool writeEmpty = true)
{
    TXMLStorage storage;
    // Left at its default, the storage would store its own published properties instead, which is
    // how TDoc further down works.
    storage.StoreSelf = false;
    storage.StoredObject = &object;
    storage.WriteEmpty = writeEmpty;
    std::ostringstream os;
    storage.SaveToStream(os);
    return os.str();
}

// Loads into an object that already exists: properties without an element in the document keep
// their value. Callers therefore set the fields first when they want to see what a load changes.
// Exceptions from the storage pass through.
void Load(TPersistent& object, const std::string& xml)
{
    TXMLStorage storage;
    storage.StoreSelf = false;
    storage.StoredObject = &object;
    std::istringstream is(xml);
    storage.LoadFromStream(is);
}

std::string Doc(const std::string& body)
{
    return "<?xml version=\"1.0\" standalone =\"yes\"?>\r\n<Root>\r\n" + body + "</Root>\r\n";
}

std::string ReadFileText(const std::string& file)
{
    // Binary mode keeps the \r\n pairs as they are on disk; a text-mode stream may translate them
    // on some platforms and spoil the comparisons.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TXsSample MakeSample()
{
    TXsSample s;
    // Holds the three characters that are escaped in element text and both kinds of quote, which
    // are not.
    s.Text = "a & b <c> \"q\" 'x'";
    s.Number = -42;
    s.Ratio = 12.5;
    s.Flag = true;
    s.Lines.Add("first");
    // An empty line between two others shows that it keeps its number in the file and does not end
    // the list when it is read.
    s.Lines.Add("");
    s.Lines.Add("third");
    s.Child.Text = "";
    return s;
}

// Must match the values of MakeSample and the property order of TXsSample. Quotes stay literal,
// and empty texts are written as a start and an end tag, not as a self-closing one.
const char* const kSampleFile =
    "<?xml version=\"1.0\" standalone =\"yes\"?>\r\n"
    "<Root>\r\n"
    "  <Text>a &amp; b &lt;c&gt; \"q\" 'x'</Text>\r\n"
    "  <Number>-42</Number>\r\n"
    "  <Ratio>12.5</Ratio>\r\n"
    "  <Flag>True</Flag>\r\n"
    "  <Lines>\r\n"
    "    <item0>first</item0>\r\n"
    "    <item1></item1>\r\n"
    "    <item2>third</item2>\r\n"
    "  </Lines>\r\n"
    "  <Child>\r\n"
    "    <Text></Text>\r\n"
    "  </Child>\r\n"
    "</Root>\r\n";

TEST(XMLStorage, WritesTheFileLayoutByteForByteAndReadsItBack)
{
    TXsSample s = MakeSample();
    EXPECT_EQ(Save(s), kSampleFile);

    TXsSample back;
    // Without a value here, an empty element that was skipped could not be told from one that was
    // applied by looking at the earlier content.
    back.Child.Text = "to be emptied";
    Load(back, kSampleFile);
    EXPECT_EQ(back.Text, s.Text);
    EXPECT_EQ(back.Number, -42);
    EXPECT_EQ(back.Ratio, 12.5);
    EXPECT_TRUE(back.Flag);
    EXPECT_EQ(back.Lines.Lines(), (std::vector<std::string>{"first", "", "third"}));
    EXPECT_EQ(back.Child.Text, "");
    // Saving the loaded object again covers the whole layout once more, so a property that the
    // single checks above missed would still show up.
    EXPECT_EQ(Save(back), kSampleFile);

    // Without indentation every line starts at its tag.
    TXMLStorage flat;
    flat.StoreSelf = false;
    flat.StoredObject = &s;
    flat.Indent = false;
    std::ostringstream os;
    flat.SaveToStream(os);
    // Searching backwards from position 0 can only match at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(os.str().rfind("<?xml version=\"1.0\" standalone =\"yes\"?>\r\n<Root>\r\n<Text>a ", 0), 0u);
}

TEST(XMLStorage, FileRoundTripOfEveryKind)
{
    // The process id keeps parallel runs apart. "new" and "chain" do not exist yet, so saving has
    // to create several levels, and going up two parents from dir gives the folder that the
    // cleanup removes.
    const fs::path dir = fs::temp_directory_path() / fmt::format("orvex-xs-{}", ::getpid()) / "new" / "chain";
    fs::remove_all(dir.parent_path().parent_path());
    TXsFull f;
    // Assigns only the inherited part; the members that TXsFull adds keep their defaults until the
    // lines below set them.
    static_cast<TXsSample&>(f) = MakeSample();
    f.Color = xcBlue;
    f.Colors = {xcRed, xcBlue};
    f.Items.Caption = "cap";
    f.Items.Add().Name = "one";
    auto& two = f.Items.Add();
    two.Name = "<two>";
    two.Size = 2;
    f.Big = 99;
    f.Letter = 'Z';
    f.When = EncodeDateTime(2024, 2, 29, 13, 45, 30);
    f.Wide = u"Grüße";
    const std::string file = (dir / "full.xml").string();
    TXMLStorage storage;
    storage.StoreSelf = false;
    storage.StoredObject = &f;
    storage.SaveToFile(file); // creates the folder chain

    TXsFull back;
    // Three old items stand against two in the file: appending would leave five, and overwriting
    // in place without trimming would leave three.
    back.Items.Add().Name = "old";
    back.Items.Add();
    back.Items.Add();
    TXMLStorage reader;
    reader.StoreSelf = false;
    reader.StoredObject = &back;
    reader.LoadFromFile(file);
    EXPECT_EQ(back.Text, f.Text);
    EXPECT_EQ(back.Color, xcBlue);
    EXPECT_EQ(back.Colors, f.Colors);
    EXPECT_EQ(back.Items.Caption, "cap");
    ASSERT_EQ(back.Items.Count(), 2); // replaced, not appended
    EXPECT_EQ(back.Items[0].Name, "one");
    EXPECT_EQ(back.Items[1].Name, "<two>");
    EXPECT_EQ(back.Items[1].Size, 2);
    EXPECT_EQ(back.Letter, 'Z');
    // The date is a floating-point number, so it is compared with a tolerance instead of exactly.
    EXPECT_NEAR(back.When, f.When, 1e-9);
    EXPECT_EQ(back.Wide, u"Grüße");
    EXPECT_EQ(back.Big, 7); // 64-bit integers are neither written nor read

    const std::string text = ReadFileText(file);
    // 5 is bit 0 for xcRed plus bit 2 for xcBlue. Matching both elements in one string also pins
    // their order and indentation.
    EXPECT_NE(text.find("  <Color>xcBlue</Color>\r\n  <Colors>5</Colors>\r\n"), std::string::npos);
    EXPECT_NE(text.find("  <Items>\r\n    <Caption>cap</Caption>\r\n    <item0>\r\n      <Name>one</Name>\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("<Letter>90</Letter>"), std::string::npos);
    EXPECT_EQ(text.find("Big"), std::string::npos);
    EXPECT_EQ(text.find("Missing"), std::string::npos); // a nil object writes nothing
    EXPECT_EQ(text.find("<Any>"), std::string::npos);   // variants are not in the default kinds
    fs::remove_all(dir.parent_path().parent_path());
}

// Generated documents, read again by an independent XML parser: a value is the last element
// whose name matches ignoring ASCII letter case, items run from item0 to the first gap, empty
// elements give empty texts and zero numbers (an empty identifier keeps the value), unknown
// elements change nothing; sections of few and of many children alike.
TEST(XMLStorage, GeneratedDocumentsLoadByTheLastCaseBlindElement)
{
    // The seed is fixed and mt19937 is fully specified, so each run builds the same documents.
    // Another pick call anywhere shifts all the documents that follow it.
    std::mt19937 random(20261217);
    // Gives 0 to n - 1, so n must be greater than zero and must not exceed the size of the table
    // being indexed.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Changes the case of roughly every third ASCII letter; 32 is the distance between the two
    // cases. Digits and other bytes stay, so "item12" keeps its number.
    auto spell = [&](std::string name) {
        for (char& c : name)
            if (pick(3) == 0) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
        return name;
    };
    // These go straight into the XML and are therefore already escaped. The calls that choose one
    // use pick(7), which has to follow the number of entries.
    const std::vector<std::string> texts = {"a", "x &amp; y", "&lt;t&gt;", "caf\xC3\xA9", "q\"'", "tail  ", "1"};
    // One element: sometimes spelt again before it with another value, sometimes empty, sometimes
    // beside an unknown element.
    auto value = [&](std::string& out, const std::string& name, const std::string& text) {
        // The earlier element always stands in front of the real one, so it must lose: the last
        // match counts, even if that last one is empty.
        if (pick(5) == 0) {
            const std::string earlier = spell(name);
            out += "<" + earlier + ">" + texts[static_cast<std::size_t>(pick(7))] + "</" + earlier + ">\r\n";
        }
        if (pick(6) == 0) out += "<Unknown" + name + ">" + text + "</Unknown" + name + ">\r\n";
        // Of eight forms, 0 gives a self-closing element, 1 an empty pair of tags, and the other
        // six carry the text.
        const int form = pick(8);
        const std::string n = spell(name);
        out += form == 0 ? "<" + n + "/>\r\n" : form == 1 ? "<" + n + "></" + n + ">\r\n" : "<" + n + ">" + text + "</" + n + ">\r\n";
    };
    // Includes both limits of a 32-bit integer, which must still convert; values beyond them have
    // a test of their own.
    const char* const numbers[] = {"0", "7", "-42", "2147483647", "-2147483648"};
    const char* const floats[] = {"0", "12.5", "-3.25", "1E20", "1.5E-7"};
    const char* const colors[] = {"xcRed", "XCGREEN", "xcblue"};

    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        std::string body;
        value(body, "Text", texts[static_cast<std::size_t>(pick(7))]);
        value(body, "Number", numbers[pick(5)]);
        value(body, "Ratio", floats[pick(5)]);
        value(body, "Flag", pick(2) ? "True" : "false");
        // About a third of the documents get 40 lines, the others 0 to 5. Only the long ones reach
        // index 25, where an item may be left out.
        const int lines = pick(3) == 0 ? 40 : pick(6);
        const std::string linesTag = spell("Lines"), childTag = spell("Child"), itemsTag = spell("Items");
        body += "<" + linesTag + ">\r\n";
        for (int i = 0; i < lines; ++i)
            if (i != 25 || pick(2)) // sometimes a gap
                value(body, "item" + std::to_string(i), texts[static_cast<std::size_t>(pick(7))]);
        body += "</" + linesTag + ">\r\n<" + childTag + ">\r\n";
        value(body, "Text", texts[static_cast<std::size_t>(pick(7))]);
        body += "</" + childTag + ">\r\n";
        value(body, "Color", colors[pick(3)]);
        value(body, "Colors", std::to_string(pick(8)));
        body += "<" + itemsTag + ">\r\n";
        value(body, "Caption", texts[static_cast<std::size_t>(pick(7))]);
        const int items = pick(3) == 0 ? 30 : pick(5);
        for (int i = 0; i < items; ++i) {
            // The same gap for the collection: without item20, only items 0 to 19 of the 30 count.
            if (i == 20 && pick(2))
                continue;
            // The whole earlier item has to lose, not just single values of it, so the name
            // "shadowed" must never reach the loaded object.
            if (pick(9) == 0) { // an earlier, shadowed item of the same number
                const std::string shadowed = spell("item" + std::to_string(i));
                body += "<" + shadowed + "><Name>shadowed</Name></" + shadowed + ">\r\n";
            }
            const std::string tag = spell("item" + std::to_string(i));
            body += "<" + tag + ">\r\n";
            value(body, "Name", texts[static_cast<std::size_t>(pick(7))]);
            value(body, "Size", numbers[pick(5)]);
            body += "</" + tag + ">\r\n";
        }
        body += "</" + itemsTag + ">\r\n";
        value(body, "Letter", std::to_string(pick(256)));
        value(body, "When", floats[pick(5)]);
        value(body, "Wide", texts[static_cast<std::size_t>(pick(7))]);
        const std::string xml = Doc(body);

        pugi::xml_document doc;
        // Clearing parse_eol stops pugixml from turning \r\n into \n, so its texts keep the
        // characters of the document.
        ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_eol));
        // Runs through all children without stopping at the first hit, so the last match wins.
        // Without a match it returns a null node, on which pugixml allows further calls; a lookup
        // in a missing section therefore simply finds nothing.
        auto find = [](pugi::xml_node section, const std::string& name) {
            pugi::xml_node last;
            for (pugi::xml_node child : section.children())
                if (child.type() == pugi::node_element && SameTextAscii(child.name(), name))
                    last = child;
            return last;
        };
        // Returns whether the element exists and leaves out untouched if it does not. An existing
        // but empty element sets out to "", which is how the lines below tell "keep the default"
        // from "empty".
        auto text = [&](pugi::xml_node section, const std::string& name, std::string& out) {
            const pugi::xml_node n = find(section, name);
            if (n) out = n.child_value();
            return static_cast<bool>(n);
        };
        const pugi::xml_node root = doc.child("Root");
        TXsFull expected;
        std::string t;
        text(root, "Text", expected.Text);
        if (text(root, "Number", t)) expected.Number = t.empty() ? 0 : std::stoi(t);
        if (text(root, "Ratio", t)) expected.Ratio = t.empty() ? 0 : std::strtod(t.c_str(), nullptr);
        // An empty element keeps the value here, as it does for Color, because an empty text is
        // not an identifier; the numbers around it become zero instead.
        if (text(root, "Flag", t) && !t.empty()) expected.Flag = SameTextAscii(t, "true");
        // Asks for item0, item1 and so on until one is missing, which gives the "up to the first
        // gap" rule without knowing the count.
        for (int i = 0; text(find(root, "Lines"), "item" + std::to_string(i), t); ++i) expected.Lines.Add(t);
        text(find(root, "Child"), "Text", expected.Child.Text);
        if (text(root, "Color", t) && !t.empty())
            expected.Color = SameTextAscii(t, "xcRed") ? xcRed : SameTextAscii(t, "xcGreen") ? xcGreen : xcBlue;
        // The mask keeps the bits of the three colours; an empty element gives the empty set.
        if (text(root, "Colors", t))
            expected.Colors = TSet<TXsColor>::FromBits(TSetBits(t.empty() ? 0 : std::stoul(t) & 7));
        const pugi::xml_node itemsNode = find(root, "Items");
        text(itemsNode, "Caption", expected.Items.Caption);
        // The condition declares the node and tests it, so the loop ends at the first missing
        // number. Name and Size are then looked up inside that item only.
        for (int i = 0; pugi::xml_node item = find(itemsNode, "item" + std::to_string(i)); ++i) {
            TXsItem& e = expected.Items.Add();
            text(item, "Name", e.Name);
            if (text(item, "Size", t)) e.Size = t.empty() ? 0 : std::stoi(t);
        }
        if (text(root, "Letter", t)) expected.Letter = static_cast<char>(t.empty() ? 0 : std::stoi(t));
        if (text(root, "When", t)) expected.When = t.empty() ? 0 : std::strtod(t.c_str(), nullptr);
        if (text(root, "Wide", t)) expected.Wide = Utf8ToUtf16(t);

        TXsFull loaded;
        Load(loaded, xml);
        // Comparing the saved texts covers nested items and lists without comparing member by
        // member. Properties that are never written, such as Big, take no part in it.
        ASSERT_EQ(Save(loaded), Save(expected)) << xml;
    }
}

TEST(XMLStorage, EnumerationsSetsAndBooleans)
{
    TXsFull f;
    struct Case {
        std::string flag, color;
        bool flagAfter;
        TXsColor colorAfter;
    };
    const Case cases[] = {
        {"true", "XCGREEN", true, xcGreen}, // identifiers ignore letter case
        {"FALSE", "xcBlue", false, xcBlue},
        {"Yes", "purple", true, xcRed},     // unknown identifiers leave the value
        {"1", "2", true, xcRed},            // numbers are not identifiers
    };
    for (const auto& c : cases) {
        // Set again for every case, since the same object is reused and a value that is left alone
        // would otherwise carry over from the case before.
        f.Flag = true;
        f.Color = xcRed;
        Load(f, Doc("  <Flag>" + c.flag + "</Flag>\r\n  <Color>" + c.color + "</Color>\r\n"));
        EXPECT_EQ(f.Flag, c.flagAfter) << c.flag;
        EXPECT_EQ(f.Color, c.colorAfter) << c.color;
    }
    // Starts with green, which is not part of 5, so the result also shows that the stored set
    // replaces the old one and is not merged into it.
    f.Colors = {xcGreen};
    Load(f, Doc("  <Colors>5</Colors>\r\n"));
    EXPECT_EQ(f.Colors, (TSet<TXsColor>{xcRed, xcBlue}));
    // As a bit pattern, -1 has every bit set; only the lowest three belong to a colour, so the
    // result is the full set.
    Load(f, Doc("  <Colors>-1</Colors>\r\n")); // bits beyond the enumeration are dropped
    EXPECT_EQ(f.Colors, (TSet<TXsColor>{xcRed, xcGreen, xcBlue}));
    // An empty set counts as an empty value: written as 0 with WriteEmpty, left out without it.
    f.Colors = {};
    EXPECT_NE(Save(f).find("<Colors>0</Colors>"), std::string::npos);
    EXPECT_EQ(Save(f, false).find("<Colors>"), std::string::npos);
}

TEST(XMLStorage, ValuesThatDoNotConvertAndMissingOnes)
{
    TXsFull f;
    struct Case {
        std::string element;
        int number;
        double ratio;
    };
    const Case cases[] = {
        {"<Number>12abc</Number>", 5, 1.25},
        {"<Number></Number>", 0, 1.25},          // empty: zero
        {"<Ratio>1,5</Ratio>", 5, 1.25},         // the separator is always "."
        {"<Ratio>1.5E3</Ratio>", 5, 1500},
        {"<Ratio></Ratio>", 5, 0},
        {"<NUMBER>7</NUMBER>", 7, 1.25},         // element names ignore letter case
        {"<Number>99999999999</Number>", 5, 1.25}, // out of range for the property
        {"<Unknown>1</Unknown>", 5, 1.25},       // unknown names are ignored
    };
    for (const auto& c : cases) {
        // 5 and 1.25 stand for "not changed" in the table, so no document there may use them as a
        // stored value.
        f.Number = 5;
        f.Ratio = 1.25;
        Load(f, Doc("  " + c.element + "\r\n"));
        EXPECT_EQ(f.Number, c.number) << c.element;
        EXPECT_EQ(f.Ratio, c.ratio) << c.element;
    }
    // What could not be taken over is on record.
    TXMLStorage storage;
    storage.StoreSelf = false;
    storage.StoredObject = &f;
    std::istringstream is(Doc("  <Number>12abc</Number>\r\n  <Color>purple</Color>\r\n  <Ratio>2</Ratio>\r\n"));
    storage.LoadFromStream(is);
    // Each entry has the form "name: text", in document order. The Ratio of 2 converts and so does
    // not appear.
    EXPECT_EQ(storage.SkippedValues(), (std::vector<std::string>{"Number: 12abc", "Color: purple"}));
    // Missing sections keep the list and the collection; present but empty ones clear them.
    f.Lines = TStringList{"keep"};
    f.Items.Add().Name = "keep";
    Load(f, Doc("  <Text>x</Text>\r\n"));
    EXPECT_EQ(f.Lines.Count(), 1);
    EXPECT_EQ(f.Items.Count(), 1);
    // Items holds nothing but a line break and blanks, and still counts as present and empty.
    Load(f, Doc("  <Lines></Lines>\r\n  <Items>\r\n  </Items>\r\n"));
    EXPECT_EQ(f.Lines.Count(), 0);
    EXPECT_EQ(f.Items.Count(), 0);
    // An empty text is not written without WriteEmpty and then leaves the current value.
    TXsSample s;
    // The line break and exactly two blanks tie the search to the object's own Text. The child's
    // Text is indented by four and is still written, because it holds "initial".
    EXPECT_EQ(Save(s, false).find("\r\n  <Text>"), std::string::npos);
    EXPECT_NE(Save(s, true).find("  <Text></Text>\r\n"), std::string::npos);
}

class TXsUnsigned : public TPersistent {
    ORVEX_PERSISTENT(TXsUnsigned, TPersistent)
    std::uint32_t Mask = 0;
    int Number = 0;
};
ORVEX_PUBLISHED(TXsUnsigned, .Prop("Mask", &TXsUnsigned::Mask).Prop("Number", &TXsUnsigned::Number))

// Integers are 32-bit values in the file: an unsigned value above 2147483647 is written negative
// and a negative value reads back as that unsigned value.
TEST(XMLStorage, IntegersAreStoredAs32BitValues)
{
    TXsUnsigned u;
    // All 32 bits are set: 4294967295 as unsigned, the same bits as -1 when read as signed, which
    // is what the file shows.
    u.Mask = 0xFFFFFFFFu;
    u.Number = -1;
    const std::string text = Save(u, true);
    EXPECT_NE(text.find("<Mask>-1</Mask>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Number>-1</Number>"), std::string::npos) << text;
    // Together the cases mark out what Mask accepts: from -2147483648 to 4294967295, the signed
    // and the unsigned 32-bit range combined. One below that is refused.
    const struct {
        const char* Element;
        std::uint32_t Mask;
    } cases[] = {
        {"<Mask>-1</Mask>", 0xFFFFFFFFu},
        {"<Mask>-2147483648</Mask>", 0x80000000u},
        {"<Mask>4294967295</Mask>", 0xFFFFFFFFu},   // as earlier builds wrote it
        {"<Mask>7</Mask>", 7},
        {"<Mask>-2147483649</Mask>", 5},            // not a 32-bit value: left as it was
    };
    for (const auto& c : cases) {
        TXsUnsigned back;
        // A start value that the refused case must leave in place; 0 would look like a failed
        // conversion written as zero.
        back.Mask = 5;
        Load(back, Doc("  " + std::string(c.Element) + "\r\n"));
        EXPECT_EQ(back.Mask, c.Mask) << c.Element;
    }
    TXsUnsigned negative;
    Load(negative, Doc("  <Number>-1</Number>\r\n"));
    EXPECT_EQ(negative.Number, -1);
}

// The text has as many digits as are needed to read the same double back: 12.5 stays short, while
// 0.1 + 0.2 needs 17. Very large and very small values use an "E" without a plus sign, and the
// decimal separator is a point.
TEST(XMLStorage, FloatsAreLocaleFreeAndReadBackToTheSameValue)
{
    const std::pair<double, const char*> cases[] = {
        {12.5, "12.5"}, {-0.1, "-0.1"}, {0.1 + 0.2, "0.30000000000000004"}, {1e20, "1E20"}, {1.5e-7, "1.5E-7"},
        {123456789012345678.0, "1.2345678901234568E17"}, {0.00001, "0.00001"}, {100, "100"}, {0, "0"},
        {1.0 / 3.0, "0.3333333333333333"}, {-2.5e300, "-2.5E300"}, {123456.789, "123456.789"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(FloatToXMLText(value), text) << value;
        // Compared exactly, without a tolerance, since a value must survive any number of saves
        // and loads unchanged.
        EXPECT_EQ(TextToFloat(FloatToXMLText(value)), value) << text;
    }
}

TEST(XMLStorage, EventsVetoesAndSelfStoringDocuments)
{
    // A document publishes its own content and transforms one text on the way.
    class TDoc : public TXMLStorage {
    public:
        // The list is built once, on the first call, and starts from the base class's list so that
        // inherited properties stay in it.
        static const TPropList& ClassProperties()
        {
            static const TPropList list = TPropListBuilder<TDoc>(TXMLStorage::ClassProperties())
                .Prop("Secret", &TDoc::Secret)
                .Prop("Plain", &TDoc::Plain);
            return list;
        }
        // Virtual, so code that only knows the base class still gets the list of TDoc.
        const TPropList& Properties() const override { return ClassProperties(); }
        TDoc()
        {
            // The two hooks must mirror each other: writing puts the four characters "enc:" in
            // front, reading cuts off four. "pw" becomes "enc:pw" and back. A stored text shorter
            // than four characters would make substr throw.
            OnWriteString = [](TPersistent&, const std::string& name, std::string& v) { if (name == "Secret") v = "enc:" + v; };
            OnReadString = [](TPersistent&, const std::string& name, std::string& v) { if (name == "Secret") v = v.substr(4); };
        }
        std::string Secret = "pw";
        std::string Plain = "p";
    };
    // StoreSelf is not touched here, so the document object stores its own two properties.
    TDoc doc;
    std::ostringstream os;
    doc.SaveToStream(os);
    EXPECT_EQ(os.str(), Doc("  <Secret>enc:pw</Secret>\r\n  <Plain>p</Plain>\r\n"));
    TDoc back;
    back.Secret.clear();
    // Asked with each property's name before its value is taken over. Setting allow to false for
    // Plain leaves "p" in place although the document holds "changed".
    back.OnReadProperty = [](TPersistent&, const std::string& name, bool& allow) { allow = name != "Plain"; };
    std::istringstream is(Doc("  <Secret>enc:xyz</Secret>\r\n  <Plain>changed</Plain>\r\n"));
    back.LoadFromStream(is);
    EXPECT_EQ(back.Secret, "xyz");
    EXPECT_EQ(back.Plain, "p");
}

TEST(XMLStorage, AFailedSaveKeepsThePreviousFile)
{
    const fs::path dir = fs::temp_directory_path() / fmt::format("orvex-xsf-{}", ::getpid());
    fs::create_directories(dir);
    const std::string file = (dir / "doc.xml").string();
    TXsBroken obj;
    TXMLStorage storage;
    storage.StoreSelf = false;
    storage.StoredObject = &obj;
    storage.SaveToFile(file);
    // Kept as the reference for the comparison after the failed save.
    const std::string good = ReadFileText(file);
    EXPECT_EQ(good, Doc("  <A>a</A>\r\n  <B>b</B>\r\n"));
    obj.Fail = true;
    // Fails while B is being read, after A has been produced. The old file must still be complete,
    // so the new content may not replace it before the save has finished.
    EXPECT_THROW(storage.SaveToFile(file), Exception);
    EXPECT_EQ(ReadFileText(file), good);
    // The stream form still closes what was open before the error travels on.
    std::ostringstream os;
    // A stream has no earlier content to fall back on: it holds A, no trace of B, and the closing
    // root tag, and the caller still receives the exception.
    EXPECT_THROW(storage.SaveToStream(os), Exception);
    EXPECT_EQ(os.str(), Doc("  <A>a</A>\r\n"));
    EXPECT_THROW(storage.LoadFromFile((dir / "missing.xml").string()), EFOpenError);
    fs::remove_all(dir);
}

// ---- the reader on its own

struct ReaderError {
    std::string kind, message;
};

// Turns the reader's exceptions into a short kind plus the message, so that the table below can
// hold both as text. "none" means that Parse returned normally; any other exception type passes
// through and fails the test.
ReaderError ParseError(const std::string& xml)
{
    std::istringstream is(xml);
    TXMLReader reader(is);
    try {
        reader.Parse();
    } catch (const EXMLReaderWrongChar& e) {
        return {"char", e.what()};
    } catch (const EXMLReaderWrongElement& e) {
        return {"element", e.what()};
    } catch (const EXMLReaderTruncated& e) {
        return {"truncated", e.what()};
    } catch (const EXMLReaderRootAttributes& e) {
        return {"attributes", e.what()};
    } catch (const EXMLReaderUndefinedEntity& e) {
        return {"entity", e.what()};
    } catch (const EXMLReaderOutsideRoot& e) {
        return {"outside", e.what()};
    }
    return {"none", ""};
}

// Parses and frees a document nested `depth` elements deep on a thread with a small stack.
void* ParseDeep(void* arg)
{
    const int depth = *static_cast<int*>(arg);
    std::string doc = "<Root>";
    // 6 is the length of "<Root>" and 3 that of "<a>", so a depth of 200000 gives 600006 bytes
    // without reallocation.
    doc.reserve(6 + 3 * static_cast<std::size_t>(depth));
    for (int i = 0; i < depth; ++i) doc += "<a>";
    // Allocated on the heap because it is returned through pthread_join after this thread's stack
    // is gone; the joining test deletes it.
    auto* found = new bool(false);
    {
        std::istringstream is(doc);
        // Declared inside the inner block, so the tree is freed at its end, still on this thread
        // and its small stack. That destruction is the point of the test.
        TXMLReader reader(is);
        try {
            reader.Parse();
        } catch (const EXMLReaderTruncated&) {
            // refused, and the tree read so far is still freed with the reader
        }
        const TXMLNode* node = &reader.Root();
        int levels = 0;
        // Walks down in a loop, one only child at a time, so the check itself needs no stack per
        // level.
        while (node->Count() == 1) {
            node = &node->ChildAt(0);
            ++levels;
        }
        *found = levels == depth - 1; // the last tag is cut off by the end of the data
    }
    return found;
}

TEST(XMLReader, DeeplyNestedDamagedFileIsFreedWithoutExhaustingTheStack)
{
    // A truncated document is refused; freeing the tree read so far once recursed per level.
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // 256 KiB for 200000 levels is about 1.3 bytes per level, so any recursion per level would
    // overflow at once.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    // Handed to the thread by address, so it must stay alive until the join below.
    int depth = 200000;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, ParseDeep, &depth), 0);
    void* result = nullptr;
    // Waits for the end of the thread, so the reader is already destroyed when the result is
    // looked at.
    ASSERT_EQ(pthread_join(thread, &result), 0);
    pthread_attr_destroy(&attr);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(*static_cast<bool*>(result));
    delete static_cast<bool*>(result);
}

TEST(XMLReader, ErrorsNameTheTextLineAndPosition)
{
    struct Case {
        std::string xml, kind, message;
    };
    // Lines and positions start at 1, and positions count characters, not bytes: in the case with
    // "Ä", the "é" is at 12 although two two-byte letters precede it. For a document cut short,
    // the innermost open element is named; a half-written end tag such as "</C" does not close its
    // element.
    const Case cases[] = {
        {"junk<Root></Root>", "char", "Wrong char \"j\" in line 1 at position 1."},
        {Doc("  <A>1</A>\r\n  x<B>2</B>\r\n"), "char", "Wrong char \"x\" in line 4 at position 3."},
        {"<Root>\r\n  <Ä>1</Ä> é<B>", "char", "Wrong char \"é\" in line 2 at position 12."},
        // A root with attributes (another version of the format) is refused as such, instead of
        // being skipped with everything in it.
        {"<Root a=\"1\">\r\n  <A>x</A>\r\n</Root>", "attributes",
         "The root element \"Root a=\"1\"\" in line 1 carries attributes; documents of this format have none."},
        {"<?xml version=\"1.0\"?>\r\n<root\tversion=\"2\">\r\n  <A>x</A>\r\n</root>", "attributes",
         "The root element \"root\\tversion=\"2\"\" in line 2 carries attributes; documents of this format have none."},
        // Only one root element, and nothing beside it: an element before it or after it
        // (a second root) would be skipped with everything in it.
        {"<Rooted>\r\n  <A>x</A>\r\n</Rooted>", "outside",
         "The element \"Rooted\" in line 1 stands outside the root element \"Root\"; a document of this format has "
         "one root element and nothing beside it."},
        {"<?xml version=\"1.0\"?>\r\n<Extra>1</Extra>\r\n<Root><A>1</A></Root>", "outside",
         "The element \"Extra\" in line 2 stands outside the root element \"Root\"; a document of this format has "
         "one root element and nothing beside it."},
        {"<Root><A>1</A></Root>\r\n<Root>\r\n  <A>2</A>\r\n</Root>\r\n", "outside",
         "The element \"Root\" in line 2 stands outside the root element \"Root\"; a document of this format has "
         "one root element and nothing beside it."},
        {"<Root><A>1</A></Root>\r\n<!-- kept -->\r\n<?pi x?>\r\n", "none", ""},
        // An entity the format does not know is refused, naming it, its element and line.
        {"<Root>\r\n  <ImportTableList>\r\n    <SourceTable>t&nosuch;</SourceTable>", "entity",
         "The entity \"&nosuch;\" in element \"SourceTable\" in line 3 is not defined; documents of this format know "
         "only &amp; &lt; &gt; &apos; &quot; and character references."},
        {"<Root><A>a &amp; b &lt; c &#65; &apos; &quot; & d &x</A></Root>", "none", ""},
        {Doc("  <A>\r\n    <B>1</B>\r\n  </C>\r\n"), "element", "Wrong element \"C\" in line 5 at position 3."},
        {Doc("  <A>1</A>\r\n  </A>\r\n"), "element", "Wrong element \"A\" in line 4 at position 3."},
        {Doc("  <>\r\n"), "element", "Wrong element \"<>\" in line 3 at position 3."},
        // A document cut before its root closes is refused, naming the line and the element
        // left open; a whole one whose last byte ends the root's end tag is read.
        {"<?xml version=\"1.0\" standalone =\"yes\"?>\r\n<Root>\r\n  <A>1</A>\r\n  <B>tw", "truncated",
         "The document ends in line 4 before its element \"B\" is closed."},
        {"<Root>\r\n  <A>1</A>\r\n  <Sec>\r\n    <C>3</C", "truncated",
         "The document ends in line 4 before its element \"C\" is closed."},
        {"<Root>\r\n  <Sec>\r\n    <C>3</C>\r\n  </Sec>", "truncated",
         "The document ends in line 4 before its element \"Root\" is closed."},
        {"<Root>\r\n  <A>1</A>\r\n</Ro", "truncated", "The document ends in line 3 before its element \"Root\" is closed."},
        {"<Root>", "truncated", "The document ends in line 1 before its element \"Root\" is closed."},
        {"<Root><A>1</A></Root>", "none", ""},
        {"<Root><A>1</A></Root>\r\n", "none", ""},
        {"", "none", ""},
        {"<?xml version=\"1.0\"?>\r\n", "none", ""}, // no root at all: an empty document
    };
    for (const auto& c : cases) {
        ReaderError e = ParseError(c.xml);
        EXPECT_EQ(e.kind, c.kind) << c.xml;
        EXPECT_EQ(e.message, c.message) << c.xml;
    }
}

// Valid XML a hand-edited file may hold is read as meant, never into names: a byte-order mark,
// comments, self-closing elements, CDATA sections, "&apos;", "&quot;" and character references.
TEST(XMLReader, ValidXmlFormsAreReadAsMeant)
{
    // Element is looked up directly below the root, and Text is what it must hold after decoding.
    // In the reference cases, 65, x42 and X43 give "ABC", while 0 and the surrogate xD800 name no
    // valid character and stay as written.
    struct TCase {
        std::string Name, Document, Element, Text;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<Root><A>1</A></Root>", "A", "1"},
        {"comments", "<!-- a > b --><Root><!-- <A>9</A> --><A>1</A><!--x--></Root>", "A", "1"},
        {"comment between values", "<Root><A>1</A>\r\n  <!-- note -->\r\n  <B>2</B></Root>", "B", "2"},
        {"self-closing", "<Root><A/><B>2</B></Root>", "B", "2"},
        {"self-closing with a blank", "<Root><A /><B>2</B></Root>", "A", ""},
        {"CDATA", "<Root><A><![CDATA[x < y & &amp; ]]></A></Root>", "A", "x < y & &amp; "},
        {"CDATA among text", "<Root><A>a&amp;<![CDATA[<b>]]>c</A></Root>", "A", "a&<b>c"},
        {"apostrophe and quote", "<Root><A>O&apos;Neil &quot;x&quot;</A></Root>", "A", "O'Neil \"x\""},
        {"character references", "<Root><A>&#65;&#x42;&#X43;&#233;&#x1F600;</A></Root>", "A", "ABC\xC3\xA9\xF0\x9F\x98\x80"},
        {"not references", "<Root><A>&#; &#xZZ; &#0; &#xD800; & nbsp;</A></Root>", "A", "&#; &#xZZ; &#0; &#xD800; & nbsp;"},
        {"processing instruction inside", "<Root><?pi x?><A>1</A></Root>", "A", "1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::istringstream is(c.Document);
        TXMLReader reader(is);
        reader.Parse();
        std::string text;
        bool noText = false;
        // True as soon as the element exists, even if it is empty, as for the self-closing "A"
        // with a blank.
        EXPECT_TRUE(reader.ReadValue(c.Element, text, noText));
        EXPECT_EQ(text, c.Text);
        for (int i = 0; i < reader.Root().Count(); ++i) {
            const std::string& name = reader.Root().ChildAt(i).Name();
            // A misread comment would leave a name starting with "!", a processing instruction one
            // with "?", and "<A />" a name with a blank or slash in it.
            EXPECT_EQ(name.find_first_of("!?/ "), std::string::npos) << name; // nothing misread into names
        }
    }
    // An empty root written self-closing is an empty document; a comment that never ends is
    // a document cut short.
    {
        std::istringstream is("<Root/>");
        TXMLReader reader(is);
        reader.Parse();
        EXPECT_EQ(reader.Root().Count(), 0);
    }
    {
        std::istringstream is("<Root><A>1</A><!-- open");
        TXMLReader reader(is);
        EXPECT_THROW(reader.Parse(), EXMLReaderTruncated);
    }
}

TEST(XMLReader, TolerantTreeAndLookups)
{
    // The root is opened as "rOOT" and closed as "root", which shows that tags are paired without
    // regard to letter case.
    std::istringstream is("<?xml?>\r\n<rOOT>\r\n  <A>1</A>\r\n  <a>2</a>\r\n  <Sec>\r\n    <B></B>\r\n"
                          "    <C>&amp;lt; &quot; &#65; &</C>\r\n  </Sec>\r\n  <Self/>\r\n  <D>4</D>\r\n</root>\r\n<!-- <E> -->");
    TXMLReader reader(is);
    reader.Parse();
    std::string text;
    bool noText = false;
    EXPECT_TRUE(reader.ReadValue("A", text, noText));
    EXPECT_EQ(text, "2"); // the last of several of one name
    EXPECT_TRUE(reader.ReadValue("D", text, noText)); // after the self-closing "Self"
    EXPECT_EQ(text, "4");
    EXPECT_FALSE(reader.ReadValue("E", text, noText)); // a comment after the root's end: not read
    // A failed OpenSection does not move the current position: "SEC" is still found from the root
    // on the next line.
    EXPECT_FALSE(reader.OpenSection("Nope"));
    ASSERT_TRUE(reader.OpenSection("SEC"));
    // Lookups now work inside "Sec", and they do so until CloseSection goes back to the root.
    EXPECT_TRUE(reader.ReadValue("b", text, noText));
    // Tells an element without text from one with text; the return value only says that the
    // element exists.
    EXPECT_TRUE(noText);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(reader.ReadValue("C", text, noText));
    EXPECT_EQ(text, "&lt; \" A &"); // one pass; a lone "&" stays
    reader.CloseSection();
    // A self-closing tag is an element without text, closed at once.
    ASSERT_NE(reader.Root().FindChild("Self"), nullptr);
    EXPECT_EQ(reader.Root().FindChild("Self")->Count(), 0);
    EXPECT_FALSE(reader.Root().FindChild("Self")->HasText());
    try {
        // The position is already back at the root, so there is no section left to close, and the
        // reader reports that instead of ignoring it.
        reader.CloseSection();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Internal error: Can't close node!");
    }

    std::istringstream empty("");
    TXMLReader none(empty);
    none.Parse();
    // Without a root element, opening a section just reports failure, while reading a value
    // throws. The load at the end of this test fails for that reason.
    EXPECT_FALSE(none.OpenSection("A"));
    try {
        none.ReadValue("A", text, noText);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Internal error: FCurrentOpenedNode is nil!!!");
    }
    // Loading an empty file fails as soon as a value is read.
    TXsSample s;
    EXPECT_THROW(Load(s, ""), Exception);
}

TEST(XMLFunx, EscapeAndUnescape)
{
    // Only "&", "<" and ">" are replaced; quotes need no escape in element text. Each pair is
    // checked in both directions, so unescaping has to restore exactly the input.
    const std::pair<std::string, std::string> escapes[] = {
        {"plain \"text\" 'x'", "plain \"text\" 'x'"}, {"a&b", "a&amp;b"}, {"<x>", "&lt;x&gt;"},
        {"tail&", "tail&amp;"}, {"&&", "&amp;&amp;"}, {"", ""},
    };
    for (const auto& [in, out] : escapes) {
        EXPECT_EQ(EscapeXMLText(in), out);
        EXPECT_EQ(UnescapeXMLText(out), in);
    }
    // Unlike the reader, this function decodes just the three lower-case entities that escaping
    // produces, and only with their semicolon: in "&gt&lt;" the first stays and the second becomes
    // "<". It makes a single pass, so "&amp;lt;" gives "&lt;" and not "<".
    const std::pair<std::string, std::string> unescapes[] = {
        {"&quot;&apos;&#38;", "&quot;&apos;&#38;"}, {"end &", "end &"}, {"&amp;lt;", "&lt;"},
        {"&AMP;", "&AMP;"}, {"&am", "&am"}, {"&gt&lt;", "&gt<"},
    };
    for (const auto& [in, out] : unescapes) EXPECT_EQ(UnescapeXMLText(in), out) << in;
}

TEST(StringBuilder, GrowsAndConverts)
{
    // Starts with room for 4, so the 102 characters appended below (2, none, then 100) force it to
    // grow.
    TStringBuilder sb(4);
    sb.Append("ab");
    sb.Append("");
    sb.Append(std::string(100, 'x'));
    EXPECT_EQ(sb.Length(), 102u);
    EXPECT_GE(sb.Capacity(), 102u);
    EXPECT_EQ(sb.AsString(), "ab" + std::string(100, 'x'));
    sb.Clear();
    // Clear goes back to the capacity given to the constructor and does not keep the grown buffer.
    EXPECT_EQ(sb.Capacity(), 4u);
    sb.AppendWide(u"hé");
    // Length counts bytes here: two UTF-16 units of two bytes each make 4, whereas the same text
    // in UTF-8 would take 3.
    EXPECT_EQ(sb.Length(), 4u);
    EXPECT_EQ(sb.AsWideString(), u"hé");
}

} // namespace
} // namespace orvex
