/*
 * Exercises the published-property machinery on small persistent classes: ORVEX_PUBLISHED chains
 * turn members and accessors into property lists, and the tests then find, read, write and copy
 * values through those lists. The classes come first, because each chain takes pointers to their
 * members, and the chains sit outside the unnamed namespace that is closed and reopened around
 * them. One derived class shows inheritance and re-publishing, while a second pair serves the
 * copying tests. Enum tables, sets and comma text are checked on their own.
 */
#include "framework/Classes.h"
#include "framework/Published.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

ORVEX_ENUM(TPubColor, pcRed, pcGreen, pcBlue);
ORVEX_ENUM_CLASS(TPubShape, Circle, Square);

class TPubBase : public TPersistent {
    ORVEX_PERSISTENT(TPubBase, TPersistent)
    std::string Name;
    int Size = 0;
    TPubColor Color = pcRed;
};

class TPubDerived : public TPubBase {
    ORVEX_PERSISTENT(TPubDerived, TPubBase)
    int Weight() const { return FWeight; }
    void SetWeight(int value) { FWeight = value; }
    bool Visible = true;
    TSet<TPubShape> Shapes;
    TStringList Lines;
    std::unique_ptr<TPubBase> Child;
    std::int64_t Big = 0;
    double Ratio = 0;
    // Published with a getter alone, which is what makes Writable() false for it in the first
    // test.
    int ReadOnly() const { return 7; }

private:
    int FWeight = 0;
};

class TPubCopied : public TPersistent {
    ORVEX_PERSISTENT(TPubCopied, TPersistent)
    std::string Name;
    int Width = 0; // a user's setting that Assign keeps
    TStringList Lines;
    double Ratio = 0;
};

class TPubCopiedChild : public TPubCopied {
    ORVEX_PERSISTENT(TPubCopiedChild, TPubCopied)
    bool Extra = false;
};

} // namespace

// The order of the Prop calls is the order of the list. TPubDerived publishes "size" again in
// other letter case, with accessors that double on reading and halve on writing; this replaces the
// inherited entry instead of adding one.
ORVEX_PUBLISHED(TPubBase,
    .Prop("Name", &TPubBase::Name)
    .Prop("Size", &TPubBase::Size)
    .Prop("Color", &TPubBase::Color))

ORVEX_PUBLISHED(TPubDerived,
    .Prop("Visible", &TPubDerived::Visible)
    .Prop("Weight", &TPubDerived::Weight, &TPubDerived::SetWeight)
    .Prop("size", [](const TPubDerived& d) { return d.Size * 2; }, [](TPubDerived& d, int v) { d.Size = v / 2; })
    .Prop("Shapes", &TPubDerived::Shapes)
    .Prop("Lines", &TPubDerived::Lines)
    .Prop("Child", &TPubDerived::Child)
    .Prop("Big", &TPubDerived::Big)
    .Prop("Ratio", &TPubDerived::Ratio)
    .Prop("ReadOnly", &TPubDerived::ReadOnly))

ORVEX_PUBLISHED(TPubCopied,
    .Prop("Name", &TPubCopied::Name)
    .Prop("Width", &TPubCopied::Width).NotCopied()
    .Prop("Lines", &TPubCopied::Lines)
    .Prop("Ratio", &TPubCopied::Ratio))

ORVEX_PUBLISHED(TPubCopiedChild,
    .Prop("Extra", &TPubCopiedChild::Extra))

namespace {

TEST(Published, ListOrderKindsAndRepublishing)
{
    const TPropList& props = TPubDerived::ClassProperties();
    std::vector<std::string> names;
    std::vector<TPropKind> kinds;
    for (const auto& p : props) {
        names.push_back(p.Name);
        kinds.push_back(p.Kind);
    }
    // The ancestor's properties first; the re-published "Size" keeps its place.
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "size", "Color", "Visible", "Weight", "Shapes", "Lines",
                                               "Child", "Big", "Ratio", "ReadOnly"}));
    // A bool counts as an Enumeration, and both the string list and the owned pointer count as
    // Class.
    EXPECT_EQ(kinds, (std::vector<TPropKind>{TPropKind::LString, TPropKind::Integer, TPropKind::Enumeration,
                                             TPropKind::Enumeration, TPropKind::Integer, TPropKind::Set,
                                             TPropKind::Class, TPropKind::Class, TPropKind::Int64, TPropKind::Float,
                                             TPropKind::Integer}));
    // What the derived class adds or replaces must not lengthen its ancestor's list.
    EXPECT_EQ(TPubBase::ClassProperties().Count(), 3u);

    TPubDerived d;
    TPersistent& o = d;
    // Addresses are compared: asking through a base reference must give the very list of the
    // actual class, not a copy.
    EXPECT_EQ(&o.Properties(), &props);
    EXPECT_EQ(o.ClassName(), "TPubDerived");
    // Lookup ignores case, and the write goes through the re-published setter: 10 / 2 stores 5.
    props.Find("SIZE")->SetOrd(o, 10);
    EXPECT_EQ(d.Size, 5);
    props.Find("Weight")->SetOrd(o, -3);
    EXPECT_EQ(d.Weight(), -3);
    EXPECT_FALSE(props.Find("ReadOnly")->Writable());
    EXPECT_EQ(props.Find("Lines")->GetObject(o), &d.Lines);
    // An empty unique_ptr reads as a null object; once filled, the property gives the raw pointer
    // and the member stays the owner.
    EXPECT_EQ(props.Find("Child")->GetObject(o), nullptr);
    d.Child = std::make_unique<TPubBase>();
    EXPECT_EQ(props.Find("Child")->GetObject(o), d.Child.get());
    EXPECT_EQ(props.Find("Color")->EnumType->Name(2), "pcBlue");
    EXPECT_EQ(props.Find("Visible")->EnumType->Ordinal("tRuE"), 1);
    EXPECT_EQ(props.Find("Shapes")->EnumType->Names(), (std::vector<std::string>{"Circle", "Square"}));
    EXPECT_EQ(props.Find("Weight")->MinValue, std::numeric_limits<int>::min());
}

TEST(Published, EnumTablesAndSets)
{
    EXPECT_EQ(EnumName(pcGreen), "pcGreen");
    EXPECT_EQ(EnumName(TPubShape::Square), "Square");
    EXPECT_EQ(EnumInfoOf<TPubColor>().Ordinal("PCBLUE"), 2);
    // An unknown identifier gives -1, so ordinal 0 stays a real value.
    EXPECT_EQ(EnumInfoOf<TPubColor>().Ordinal("Yes"), -1);
    TSet<TPubShape> s{TPubShape::Square};
    EXPECT_TRUE(s.Contains(TPubShape::Square));
    EXPECT_FALSE(s.Contains(TPubShape::Circle));
    // The bit position is the ordinal: Circle gives 1, Square gives 2, and the union 3.
    EXPECT_EQ((s + TSet<TPubShape>{TPubShape::Circle}).Bits().to_ulong(), 3u);
}

TEST(Published, CommaTextRoundTrip)
{
    struct Case {
        std::vector<std::string> lines;
        std::string text;
    };
    // A list with one empty line must differ from an empty list, so it is written as a pair of
    // quotes. After a comma an empty item needs no quotes: "a," reads back as two lines.
    const Case cases[] = {
        {{"a", "b c", "", "say \"hi\"", "x,y"}, "a,\"b c\",,\"say \"\"hi\"\"\",\"x,y\""},
        {{""}, "\"\""},
        {{}, ""},
        {{"a", ""}, "a,"},
    };
    for (const auto& c : cases) {
        TStringList l;
        for (const auto& s : c.lines) l.Add(s);
        EXPECT_EQ(l.CommaText(), c.text);
        TStringList back;
        back.SetCommaText(c.text);
        EXPECT_EQ(back.Lines(), c.lines) << c.text;
    }
    TStringList unquoted;
    // Outside quotes a blank separates items just as a comma does, and the blank after the comma
    // adds no empty item.
    unquoted.SetCommaText("a b, c");
    EXPECT_EQ(unquoted.Lines(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Published, CopyPublishedCopiesAllButWhatIsDeclaredNotCopied)
{
    TPubCopiedChild from;
    from.Name = "n";
    from.Width = 40;
    from.Lines.Add("a");
    from.Ratio = 0.5;
    from.Extra = true;
    TPubCopiedChild to;
    // Set to something other than the source's 40, so that a copied Width would show.
    to.Width = 7;
    CopyPublished(to, from, TPubCopiedChild::ClassProperties());
    EXPECT_EQ(to.Name, "n");
    EXPECT_EQ(to.Width, 7);
    EXPECT_EQ(to.Lines.Lines(), std::vector<std::string>{"a"});
    EXPECT_EQ(to.Ratio, 0.5);
    EXPECT_TRUE(to.Extra);

    // From the parent's count on: only what the class adds.
    TPubCopiedChild own;
    // The last argument is the index to start from: TPubCopied has four properties, 0 to 3, so
    // copying begins at Extra, index 4.
    CopyPublished(own, from, TPubCopiedChild::ClassProperties(), TPubCopied::ClassProperties().Count());
    EXPECT_TRUE(own.Extra);
    EXPECT_EQ(own.Name, "");
    EXPECT_EQ(own.Lines.Count(), 0);
}

TEST(Published, CopyPublishedRefusesAnObjectItCannotCopy)
{
    // TPubBase has no Assign: its owned copy would be skipped without a word.
    TPubDerived from, to;
    // Both sides own a child, so the refusal cannot come from a null pointer on either side.
    from.Child = std::make_unique<TPubBase>();
    to.Child = std::make_unique<TPubBase>();
    EXPECT_THROW(CopyPublished(to, from, TPubDerived::ClassProperties()), ECopyProperty);
}

} // namespace
} // namespace orvex
