// Language texts and the localiser: the reading rules of the in-memory INI text, code pages,
// multi-line keys and lists, the built-in English text and the lookups without a language.
#include "querybuilder/control/QBLocalizer.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"
#include "querybuilder/core/QBText.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

// Builds a language source from INI text held in memory. ReadSettings must come after
// LoadFromText, since the charset and reading order come from the loaded sections. The caller owns
// the source, and it is not added to a language manager, so tests can change it without touching
// the shared English text.
std::unique_ptr<TtlQBLanguageSourceIniFile> Language(std::string_view text)
{
    auto source = std::make_unique<TtlQBLanguageSourceIniFile>("Test");
    source->IniFile().LoadFromText(text);
    source->ReadSettings();
    return source;
}

TEST(LanguageFile, SettingsGiveCharsetCodePageAndReadingOrder)
{
    // The first row has no settings section and shows the fallback: charset 1, code page 1252,
    // left to right. An unknown charset name gives the same charset and page. Section and charset
    // names match in any case, as the second row shows. Hebrew reads right to left even without a
    // BiDiMode entry.
    struct Case {
        const char* Text;
        int Charset;
        int CodePage;
        bool RightToLeft;
    } cases[] = {
        {"[Other]\r\nx=1", 1, 1252, false},
        {"[general settings]\r\nCharSet=easteurope_charset", 238, 1250, false},
        {"[General Settings]\r\nCharSet=ANSI_CHARSET\r\nBiDiMode=bidilefttoright", 0, 1252, true},
        {"[General Settings]\r\nCharSet=HEBREW_CHARSET", 177, 1255, true},
        {"[General Settings]\r\nCharSet=NO_SUCH_CHARSET\r\nBiDiMode=BiDiLeftToRight", 1, 1252, false},
        {"[General Settings]\r\nCharSet=SHIFTJIS_CHARSET", 128, 932, false},
    };
    // The INI text is streamed into each message because the rows share the same three checks and
    // would otherwise be hard to tell apart.
    for (const Case& c : cases) {
        auto source = Language(c.Text);
        EXPECT_EQ(source->Charset, c.Charset) << c.Text;
        EXPECT_EQ(source->CodePage(), c.CodePage) << c.Text;
        EXPECT_EQ(source->RightToLeft, c.RightToLeft) << c.Text;
    }
}

TEST(LanguageFile, ParsingKeepsOrIgnoresMalformedLinesAndMatchesSectionsInAnyCase)
{
    TtlMemIniFile ini;
    ini.LoadFromText("orphan=before any section\r\n; comment\r\n  [ Sec ]  \r\n  a = 1 \r\nno equals here\r\n\r\n"
                     "[SEC]\r\nb==x\r\n[broken\r\nc=3");
    // The line before the first section, the comment and the blank line are dropped, and spaces
    // around the name and the value go, so "  a = 1 " becomes "a=1". "[broken" has no closing
    // bracket, so it stays an entry of the open section instead of starting a new one.
    const auto lines = ini.ReadSectionValues("sec");
    ASSERT_EQ(lines, (TtlMemIniFile::TLines{"a=1", "no equals here", "b==x", "[broken", "c=3"}));
    // "[SEC]" continues "[ Sec ]", so there is one section, named as it was first spelled.
    EXPECT_EQ(ini.SectionNames(), std::vector<std::string>{"Sec"});
    EXPECT_TRUE(ini.ReadSectionValues("missing").empty());

    auto source = Language("[Sec]\r\nName=x\r\nno equals here");
    // The section is found in another case, but the entry name has to match exactly.
    EXPECT_EQ(source->ReadString("SEC", "Name", "d"), "x");
    EXPECT_EQ(source->ReadString("Sec", "name", "d"), "d") << "entry names match in exact case";
    EXPECT_EQ(source->ReadString("Sec", "", "d"), "d") << "a line without '=' is never found";
}

TEST(LanguageFile, NumberedEntriesReadAsLines)
{
    auto source = Language("[S]\r\nk.1=one\r\nk.3=three\r\nm=zero\r\nm.2=two\r\nn.x=bad\r\nn.-1=neg\r\n"
                           "e.0=Error executing query:\r\ne.1=%s\r\ne.3=end");
    EXPECT_EQ(source->ReadString("S", "k", "d"), "\r\none\r\n\r\nthree");
    EXPECT_EQ(source->ReadString("S", "m", "d"), "zero\r\n\r\ntwo");
    // The result is empty and not the default "d": the key has entries, though none of them
    // supplies a line.
    EXPECT_EQ(source->ReadString("S", "n", "d"), "") << "only negative numbers";
    EXPECT_EQ(source->ReadString("S", "e", "d"), "Error executing query:\r\n%s\r\n\r\nend");
    EXPECT_EQ(source->ReadString("S", "absent", "d"), "d");
}

TEST(LanguageFile, WideTextsDecodeThroughByteOrderMarkOrCodePage)
{
    // "Příliš" in code page 1250: ř is F8 there, ø in 1252.
    const std::string czech = "[General Settings]\r\nCharSet=EASTEUROPE_CHARSET\r\n[S]\r\nt=P\xF8\xEDli\x9A\r\n";
    // The charset entry selects page 1250 when the settings are read, so the raw bytes F8, ED and
    // 9A decode to ř, í and š.
    auto cz = Language(czech);
    EXPECT_EQ(cz->ReadWideString("S", "t", u"d"), u"Příliš");
    // The literal is split after E7 because "a" is also a hex digit and would otherwise be taken
    // into the escape.
    auto west = Language("[General Settings]\r\nCharSet=ANSI_CHARSET\r\n[S]\r\nt=Fran\xE7" "ais\r\n");
    EXPECT_EQ(west->ReadWideString("S", "t", u"d"), u"Français");
    // The value starts with the UTF-8 byte order mark EF BB BF, which overrides the fallback page
    // 1252 for this one text. For "m", the first "=" ends the name, so the value is "=\?".
    auto utf8 = Language("[S]\r\nt=\xEF\xBB\xBF\xD0\x9C\xD0\xB8\xD1\x80\r\nm==\\?\r\n");
    EXPECT_EQ(utf8->ReadWideString("S", "t", u"d"), u"Мир");
    EXPECT_EQ(utf8->ReadWideString("S", "m", u"default"), u"default") << "\"=\\?\" reads as absent";
    EXPECT_EQ(utf8->ReadWideString("S", "none", u"default"), u"default");
    // Shift-JIS: a two-byte character, and a lead byte cut off gives an empty text.
    auto japanese = Language("[General Settings]\r\nCharSet=SHIFTJIS_CHARSET\r\n[S]\r\nt=\x82\xA0\r\ncut=a\x82\r\n");
    EXPECT_EQ(japanese->ReadWideString("S", "t", u"d"), u"あ");
    // The whole text is lost, including the valid "a" before the cut byte, and the default is not
    // used in its place.
    EXPECT_EQ(japanese->ReadWideString("S", "cut", u"d"), u"");
}

TEST(LanguageFile, ListsTakeTheDefaultCountAndCloseGaps)
{
    auto source = Language("[S]\r\nl.Item0=a\r\nl.Item5=c\r\nl.Item2=b\r\nl.ItemX=bad");
    // The default list sets how many items are read, so the same entries are read with a count of
    // two and of four.
    const std::vector<std::string> two{"d0", "d1"}, four{"d0", "d1", "d2", "d3"};
    std::vector<std::string> target{"old"};
    source->ReadStrings("S", "l", &two, target);
    EXPECT_EQ(target, (std::vector<std::string>{"a", "b"}));
    source->ReadStrings("S", "l", &four, target);
    // Items are ordered by number, 0, 2, 5, and moved together to positions 0, 1, 2. Position 3
    // has no item left and takes the default "d3". "ItemX" has no number and is ignored.
    EXPECT_EQ(target, (std::vector<std::string>{"a", "b", "c", "d3"}));
    // A null default means a count of zero, so the target is emptied even though the section holds
    // items.
    source->ReadStrings("S", "l", nullptr, target);
    EXPECT_TRUE(target.empty());
}

TEST(LanguageFile, WritersRoundTrip)
{
    auto source = Language("[S]\r\nk=old\r\nk.4=older\r\nk.x=kept\r\n");
    source->WriteString("S", "k", "first\r\n\r\nthird");
    EXPECT_EQ(source->IniFile().ReadSectionValues("S"), (TtlMemIniFile::TLines{"k.x=kept", "k.0=first", "k.2=third"}));
    EXPECT_EQ(source->ReadString("S", "k", "d"), "first\r\n\r\nthird");
    // This text names no charset, so its page is 1252, which has no ř. The round trip therefore
    // needs a stored form that does not depend on the code page.
    source->WriteWideString("S", "w", u"Příliš");
    EXPECT_EQ(source->ReadWideString("S", "w", u"d"), u"Příliš");
    source->WriteStrings("S", "l", {"x", "y"});
    std::vector<std::string> target;
    const std::vector<std::string> def{"1", "2"};
    source->ReadStrings("S", "l", &def, target);
    EXPECT_EQ(target, (std::vector<std::string>{"x", "y"}));
    source->DeleteStrings("S", "l");
    // With the stored items gone, both positions come from the default list.
    source->ReadStrings("S", "l", &def, target);
    EXPECT_EQ(target, def);
    // Writes match names without case while reads are exact, so "K.X" takes the place of "k.x" and
    // the old spelling can no longer be read.
    source->IniFile().WriteValue("s", "K.X", "replaced");
    EXPECT_EQ(source->ReadString("S", "K.X", "d"), "replaced");
    EXPECT_EQ(source->ReadString("S", "k.x", "d"), "d") << "a write replaces the entry named in another case";
    source->IniFile().WriteValue("S", "Case", "old");
    source->WriteString("S", "case", "new");
    EXPECT_EQ(source->ReadString("S", "Case", "d"), "d") << "writing a key replaces the entry named in another case";
    EXPECT_EQ(source->ReadString("S", "case", "d"), "new");
    // The value was stored as "k.0" and "k.2", so deleting the key has to remove its numbered
    // lines as well.
    source->DeleteKey("S", "k");
    EXPECT_EQ(source->ReadString("S", "k", "gone"), "gone");
}

TEST(LanguageManager, RegistersTheLanguagesWhoseTextShipsAndAnswersDefaults)
{
    // This manager is shared by the whole test program, so the checks on the language count and
    // the active language rely on other tests leaving both alone.
    TtlQBLanguageManager& manager = GetQBLanguageManager();
    ASSERT_EQ(manager.Languages().size(), 1u) << "only the English text ships";
    TtlQBLanguageSourceBase& english = *manager.Languages()[0];
    EXPECT_EQ(english.LanguageName(), "English");
    EXPECT_EQ(english.Charset, 0);
    EXPECT_FALSE(english.RightToLeft);
    EXPECT_EQ(manager.ActiveLanguage(), nullptr);
    EXPECT_THROW(manager.AddResourceLanguage("German", "GERMAN.LNG"), ETlQBResourceNotFound);

    // The English values of the library's keys, with the differences of the shipped text.
    TtlQBLocalizerStandalone& localizer = GetQBLocalizer();
    // The language is passed explicitly because none is active. The fallback "x" differs from the
    // expected texts, so a missing key fails the check.
    EXPECT_EQ(localizer.LocalizeWideStringFrom(&english, "tlQBAllObjects", u"x"), u"(All objects)");
    EXPECT_EQ(localizer.LocalizeWideStringFrom(&english, "tlQBBadExpression", u"x"), u"\"%s\" is not valid expression");
    EXPECT_EQ(localizer.LocalizeWideStringFrom(&english, "tlQBEdit", u"x"), u"Edit...");
    EXPECT_EQ(localizer.LocalizeWideStringFrom(&english, "tlQBUnexpectedTokenAt", u"x"),
              u"Unexpected token \"%s\" at line %d, pos %d");
    EXPECT_EQ(TtlQBLocalizerBase::LocalizeWideStringIn(&english, "TtlLinkPropsForm", "Caption", u"x"), u"Link Properties");

    // No active language: every lookup is its default, also through the core's QBText.
    EXPECT_EQ(localizer.LocalizeWideString("tlQBEdit", u"Properties..."), u"Properties...");
    EXPECT_EQ(localizer.LocalizeWideString("noSuchKey", u"as given"), u"as given");
    // The English text holds "Edit..." for this key, so getting "Properties..." back shows that a
    // registered language is not used until it is active.
    EXPECT_EQ(QBText("tlQBEdit", u"Properties..."), u"Properties...");
    std::vector<std::u16string> list{u"stale"};
    localizer.LocalizeStrings("k", list, nullptr);
    EXPECT_TRUE(list.empty());
}

TEST(LanguageManager, LocalizersRegisterAndRecordDefaultsWithoutCase)
{
    TtlQBLanguageManager manager;
    {
        // The localizer registers itself on construction and leaves the manager when the inner
        // scope ends. The manager is declared outside that scope and so outlives it.
        TtlQBLocalizerStandalone localizer(&manager);
        ASSERT_EQ(manager.Localizers().size(), 1u);
        localizer.SetDefaultWideString("Caption", u"First");
        localizer.SetDefaultWideString("CAPTION", u"Second");
        EXPECT_EQ(localizer.GetDefaultWideString("caption"), u"Second");
        // The second write replaced the first value in place, so the entry keeps index 0.
        EXPECT_EQ(localizer.IndexOfDefaultWideString("CaPtion"), 0);
        // Byte strings and wide strings have separate default lists, so a wide default is not
        // found here.
        EXPECT_EQ(localizer.IndexOfDefaultString("Caption"), -1);
        localizer.SetDefaultStrings("Items", {u"a"});
        ASSERT_NE(localizer.GetDefaultStrings("ITEMS"), nullptr);
        EXPECT_EQ(localizer.GetDefaultStrings("other"), nullptr);

        std::vector<int> calls;
        const int first = localizer.AddLocalizeHandler([&](TtlQBLocalizerBase&) { calls.push_back(1); });
        localizer.AddLocalizeHandler([&](TtlQBLocalizerBase&) { calls.push_back(2); });
        localizer.OnLocalize = [&](TtlQBLocalizerBase&) { calls.push_back(3); };
        localizer.Localize();
        localizer.RemoveLocalizeHandler(first);
        localizer.Localize();
        // Handlers run in the order they were added, with OnLocalize last: 1, 2, 3. After the
        // first is removed by its returned id, the second call adds 2, 3.
        EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 2, 3}));
    }
    EXPECT_TRUE(manager.Localizers().empty());
}

TEST(LanguageManager, AFreedBuilderLeavesNoLocalizeHandler)
{
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    // The localizer is shared, so the count is compared with its value before the builder exists
    // and not with zero.
    const std::size_t before = GetQBLocalizer().LocalizeHandlerCount();
    {
        TtlQueryBuilder builder(context);
        EXPECT_EQ(GetQBLocalizer().LocalizeHandlerCount(), before + 1);
        GetQBLocalizer().Localize();
    }
    EXPECT_EQ(GetQBLocalizer().LocalizeHandlerCount(), before);
    // A handler left behind would now call into the destroyed builder.
    GetQBLocalizer().Localize();
}

} // namespace
} // namespace orvex
