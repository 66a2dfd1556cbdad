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
    int ReadOnly() const { return 7; }

private:
    int FWeight = 0;
};

} // namespace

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
    EXPECT_EQ(kinds, (std::vector<TPropKind>{TPropKind::LString, TPropKind::Integer, TPropKind::Enumeration,
                                             TPropKind::Enumeration, TPropKind::Integer, TPropKind::Set,
                                             TPropKind::Class, TPropKind::Class, TPropKind::Int64, TPropKind::Float,
                                             TPropKind::Integer}));
    EXPECT_EQ(TPubBase::ClassProperties().Count(), 3u);

    TPubDerived d;
    TPersistent& o = d;
    EXPECT_EQ(&o.Properties(), &props);
    EXPECT_EQ(o.ClassName(), "TPubDerived");
    props.Find("SIZE")->SetOrd(o, 10);
    EXPECT_EQ(d.Size, 5);
    props.Find("Weight")->SetOrd(o, -3);
    EXPECT_EQ(d.Weight(), -3);
    EXPECT_FALSE(props.Find("ReadOnly")->Writable());
    EXPECT_EQ(props.Find("Lines")->GetObject(o), &d.Lines);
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
    EXPECT_EQ(EnumInfoOf<TPubColor>().Ordinal("Yes"), -1);
    TSet<TPubShape> s{TPubShape::Square};
    EXPECT_TRUE(s.Contains(TPubShape::Square));
    EXPECT_FALSE(s.Contains(TPubShape::Circle));
    EXPECT_EQ((s + TSet<TPubShape>{TPubShape::Circle}).Bits().to_ulong(), 3u);
}

TEST(Published, CommaTextRoundTrip)
{
    struct Case {
        std::vector<std::string> lines;
        std::string text;
    };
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
    unquoted.SetCommaText("a b, c");
    EXPECT_EQ(unquoted.Lines(), (std::vector<std::string>{"a", "b", "c"}));
}

} // namespace
} // namespace orvex
