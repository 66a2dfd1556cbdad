/*
 * Checks the text encoding of language files, then the form localiser working on real files in
 * temporary folders. A source is given entries of the form name=path and attached to a form's
 * localiser; SetActiveLanguage with an index applies that file to the form, and -1 brings back the
 * designed texts. Object names tie the two together: the form's name is the section and the
 * component's name starts the key.
 */
#include "framework/ui/BaseForms.h"
#include "framework/ui/QLocal.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace orvex {
namespace {

TEST(LanguageValues, EncodeAndDecodeRoundTrip)
{
    struct Case {
        QString Text, Encoded;
    };
    // Printable text stands in quotes, with an inner quote doubled, while control characters stand
    // outside them as # and their decimal code, so CR LF becomes #13#10. No empty pair of quotes
    // is written beside a leading or trailing code, but an empty text is one pair. Letters beyond
    // ASCII stay as they are.
    const Case cases[] = {
        {"first\r\nsecond", "\"first\"#13#10\"second\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"", "\"\""},
        {"\tlead", "#9\"lead\""},
        {"trail\n", "\"trail\"#10"},
        {"Grüße – 日本", "\"Grüße – 日本\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeLanguageValue(c.Text), c.Encoded);
        EXPECT_EQ(DecodeLanguageValue(c.Encoded), c.Text);
    }
    // Text without quotes or codes is accepted as it stands, so this direction has no matching
    // encoded form.
    EXPECT_EQ(DecodeLanguageValue("plain"), "plain");
}

TEST(LanguageValues, CommaTextQuotesOnlyWhatNeedsIt)
{
    // A space, a comma, a quote or an empty item calls for quotes; "one" needs none. Without its
    // quotes the empty last item could not be told from a trailing comma.
    const QStringList items{"one", "two words", "a,b", "q\"x", ""};
    const QString text = ToCommaText(items);
    EXPECT_EQ(text, "one,\"two words\",\"a,b\",\"q\"\"x\",\"\"");
    EXPECT_EQ(FromCommaText(text), items);
    // A bare space separates items too, which is why "two words" has to be quoted when written.
    EXPECT_EQ(FromCommaText("a b"), (QStringList{"a", "b"}));
}

TEST(LanguageValues, CharacterSetNamesAndCodes)
{
    // Names are found whatever their case. An unknown name reads as 1 and an unknown code as
    // DEFAULT_CHARSET, so neither lookup fails.
    EXPECT_EQ(CharSetFromName("russian_charset"), 204);
    EXPECT_EQ(CharSetFromName("NO_SUCH"), 1);
    EXPECT_EQ(CharSetToName(238), "EASTEUROPE_CHARSET");
    EXPECT_EQ(CharSetToName(99), "DEFAULT_CHARSET");
}

// A small form: a button and a label on the form, a check box inside a frame.
struct TTestForm {
    // The widgets below are raw pointers to children of this form, directly or through the frame,
    // so Qt deletes them with it.
    TfmBase Form;
    QPushButton* Button;
    QLabel* Label;
    TBaseFrame* Frame;
    QCheckBox* Check;
    TTestForm()
    {
        // The object names set here are the keys the files use: the window title is the bare
        // Caption in section fmTest, and the button's text is bRun.Caption.
        Form.setObjectName("fmTest");
        Form.setWindowTitle("Designed title");
        auto* box = new QVBoxLayout(&Form);
        Button = new QPushButton("&Run", &Form);
        Button->setObjectName("bRun");
        Button->setToolTip("Runs it");
        Label = new QLabel("Hello", &Form);
        Label->setObjectName("laHello");
        Frame = new TBaseFrame(&Form);
        Frame->setObjectName("frOptions");
        // The frame is the parent, so the key carries its name as well:
        // frOptions.cbRemember.Caption.
        Check = new QCheckBox("Remember", Frame);
        Check->setObjectName("cbRemember");
        box->addWidget(Button);
        box->addWidget(Label);
        box->addWidget(Frame);
    }
};

// A file that cannot be opened reads as empty text. The bytes are taken without text mode, so line
// ends arrive as they are stored.
QString ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void WriteAll(const QString& path, const QString& text)
{
    QFile f(path);
    // ASSERT_TRUE returns from the function it stands in, which must therefore be void. A failure
    // is recorded, but the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

TEST(FormLocalizer, SwitchingToALanguageAndBackRestoresTheDesignedTextsExactly)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("german.lng");
    // BiDiMode=1 must turn the layout right to left, and the label's value covers a decoded line
    // break. The last entry names a component the form does not have and must do no harm.
    WriteAll(file, "[General Settings]\nLanguageName=\"Deutsch\"\nBiDiMode=1\n\n"
                   "[fmTest]\nCaption=\"Entworfener Titel\"\nbRun.Caption=\"&Starten\"\nbRun.Hint=\"Startet es\"\n"
                   "laHello.Caption=\"Zeile eins\"#13#10\"Zeile zwei\"\nfrOptions.cbRemember.Caption=\"Merken\"\n"
                   "gone.Caption=\"Nichts\"\n");
    TTestForm t;
    t.Form.FormLocalizer()->SaveOptions = soIncludeFrames;
    TQLanguageSource source;
    source.SetLanguages({"Deutsch=" + file});
    t.Form.FormLocalizer()->SetSource(&source);
    // Attaching a source does not choose a language by itself: the settings stay at Default until
    // an index is set.
    EXPECT_EQ(source.ActiveSettings().LanguageName(), "Default");

    source.SetActiveLanguage(0);
    EXPECT_EQ(source.ActiveSettings().LanguageName(), "Deutsch");
    EXPECT_EQ(t.Form.windowTitle(), "Entworfener Titel");
    EXPECT_EQ(t.Button->text(), "&Starten");
    EXPECT_EQ(t.Button->toolTip(), "Startet es");
    EXPECT_EQ(t.Label->text(), "Zeile eins\r\nZeile zwei");
    EXPECT_EQ(t.Check->text(), "Merken");
    EXPECT_EQ(t.Form.layoutDirection(), Qt::RightToLeft);

    source.SetActiveLanguage(-1);
    EXPECT_EQ(t.Form.windowTitle(), "Designed title");
    EXPECT_EQ(t.Button->text(), "&Run");
    EXPECT_EQ(t.Button->toolTip(), "Runs it");
    EXPECT_EQ(t.Label->text(), "Hello");
    EXPECT_EQ(t.Check->text(), "Remember");
    // The label was designed without a hint, so the way back must leave it empty too.
    EXPECT_EQ(t.Label->toolTip(), "");
    EXPECT_EQ(t.Form.layoutDirection(), Qt::LeftToRight);
    // Once the designed texts are back, no stored copy of them may remain.
    EXPECT_TRUE(t.Form.FormLocalizer()->Originals.isEmpty());
}

TEST(FormLocalizer, SavingWritesEncodedKeysAndKeepsTheFileWhole)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("new.lng");
    TTestForm t;
    t.Form.FormLocalizer()->SaveOptions = soIncludeFrames;
    // The line feed checks that saving encodes values; it must appear in the file as #10 between
    // two quoted parts.
    t.Label->setText("two\nlines");
    TQLanguageSource source;
    source.SetLanguages({"New=" + file});
    t.Form.FormLocalizer()->SetSource(&source);
    // The file does not exist yet when the language is chosen; Save creates it.
    source.SetActiveLanguage(0);
    t.Form.FormLocalizer()->Save();
    const QString text = ReadAll(file);
    EXPECT_TRUE(text.contains("[fmTest]\n"));
    EXPECT_TRUE(text.contains("Caption=\"Designed title\"\n"));
    EXPECT_TRUE(text.contains("bRun.Hint=\"Runs it\"\n"));
    EXPECT_TRUE(text.contains("laHello.Caption=\"two\"#10\"lines\"\n"));
    EXPECT_TRUE(text.contains("frOptions.cbRemember.Caption=\"Remember\"\n"));
    EXPECT_FALSE(text.contains("laHello.Hint")) << "empty hints are saved only with soSaveEmpty";
    // Written through a temporary file renamed into place: nothing else is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"new.lng"});
}

TEST(FormLocalizer, SecondLocalizerOnOneFormIsRefused)
{
    // TfmBase already brings its own localiser, so the one constructed below is the second.
    TfmBase form;
    form.setObjectName("fmOne");
    try {
        TQFormLocalizer second(&form);
        FAIL() << "a second localiser was accepted";
    } catch (const EQLocalError& e) {
        EXPECT_STREQ(e.what(), "'fmOne' already contains instance of TQFormLocalizer class!");
    }
    EXPECT_THROW(TQFormLocalizer(nullptr), EQLocalError);
}

TEST(LanguageSource, BadInputReadsDefaultsOrRaisesThePartMessages)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("bad.lng");
    // Both values are unusable on purpose: the number falls back to 0 and the character set to 1,
    // without an exception.
    WriteAll(file, "[General Settings]\nBiDiMode=abc\nFontCharSet=nonsense\n");
    TQLanguageSource source;
    source.SetLanguages({"Bad=" + file});
    source.SetActiveLanguage(0);
    EXPECT_EQ(source.ActiveSettings().BiDiMode(), 0);
    EXPECT_EQ(source.ActiveSettings().FontCharSet(), 1);
    try {
        // With one language the valid indexes are -1 and 0, so both 3 and -2 must raise. The
        // language chosen before must survive the failed calls.
        source.SetActiveLanguage(3);
        FAIL();
    } catch (const EQLocalError& e) {
        EXPECT_STREQ(e.what(), "Index out of bounds (3)");
    }
    EXPECT_THROW(source.SetActiveLanguage(-2), EQLocalError);
    EXPECT_EQ(source.ActiveLanguage(), 0);

    // The base source refuses writing unless told otherwise, so the call must raise before
    // anything is stored.
    TQCustomLanguageSource readOnly;
    try {
        readOnly.WriteValue("a", "b");
        FAIL();
    } catch (const EQLocalError& e) {
        EXPECT_STREQ(e.what(), "Cannot write to source file (ReadOnly = True)!");
    }
}

TEST(FormLocalizer, CleanLanguageFilesDropsEntriesOfComponentsThatNoLongerExist)
{
    QTemporaryDir dir;
    const QString one = dir.filePath("one.lng"), two = dir.filePath("two.lng");
    // The form has no component called old, so its entry in fmTest must go, while the same key
    // under Other belongs to another form and stays. The bare Caption is the form's own title.
    WriteAll(one, "[fmTest]\nold.Caption=\"x\"\nbRun.Caption=\"Eins\"\nCaption=\"T\"\n[Other]\nold.Caption=\"kept\"\n");
    WriteAll(two, "[fmTest]\nbRun.Caption=\"Zwei\"\nlaGone.Hint=\"y\"\n");
    TTestForm t;
    TQLanguageSource source;
    source.SetLanguages({"One=" + one, "Two=" + two});
    t.Form.FormLocalizer()->SetSource(&source);
    t.Form.FormLocalizer()->CleanLanguageFiles(&t.Form);
    // Cleaning covers each listed file although none was active, and must leave the source on the
    // designed texts; the button's unchanged text at the end confirms it.
    EXPECT_EQ(source.ActiveLanguage(), -1);
    const QString a = ReadAll(one), b = ReadAll(two);
    // The value is part of the search because the same key is still present in the other section.
    EXPECT_FALSE(a.contains("old.Caption=\"x\""));
    EXPECT_TRUE(a.contains("bRun.Caption=\"Eins\""));
    EXPECT_TRUE(a.contains("Caption=\"T\""));
    EXPECT_TRUE(a.contains("old.Caption=\"kept\"")) << "other forms' sections stay";
    EXPECT_TRUE(b.contains("bRun.Caption=\"Zwei\""));
    EXPECT_FALSE(b.contains("laGone"));
    EXPECT_EQ(t.Button->text(), "&Run");
}

} // namespace
} // namespace orvex
