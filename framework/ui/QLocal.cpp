/*
 * Translates the properties of a form's widgets from a language file and saves them back to it.
 * TQLanguageFile holds the sections in memory, TQLanguageSource chooses the active language and
 * opens its file, and TQFormLocalizer maps keys such as "Frame1.Button1.Caption" to objects below
 * its form. A switch of language runs in a fixed order: the localisers are asked first, and the
 * form localiser then records the designed texts in Originals if no language was active; after
 * that the file changes, the localisers apply their sections and LanguageChanged ends the round.
 * Originals is what the way back to the designed texts rests on, and it holds values encoded as in
 * the file.
 */
#include "framework/ui/QLocal.h"

#include "framework/NamedStrings.h"
#include "framework/ui/UiText.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QSaveFile>
#include <QTextStream>
#include <QTreeWidget>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace orvex {

namespace {

[[noreturn]] void RaiseLocal(const char* key, const char* text)
{
    throw EQLocalError(GetNamedString(key, text));
}

[[noreturn]] void RaiseIndex(int index)
{
    throw EQLocalError(FormatNamedString("SQLIndexOutOfBounds", "Index out of bounds (%d)", index));
}

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool ListHas(const QStringList& list, const QString& item)
{
    return std::any_of(list.begin(), list.end(), [&](const QString& s) { return SameText(s, item); });
}

// The first '=' divides a line: "a=b=c" has the key "a" and the value "b=c". A line without '=' is
// all key and has a null value.
QString KeyOf(const QString& line) { return line.section(QLatin1Char('='), 0, 0); }
QString ValueOf(const QString& line)
{
    const auto at = line.indexOf(QLatin1Char('='));
    return at < 0 ? QString() : line.mid(at + 1);
}

const std::pair<const char*, int> kCharSets[] = {
    {"ANSI_CHARSET", 0},       {"DEFAULT_CHARSET", 1},   {"SYMBOL_CHARSET", 2},      {"MAC_CHARSET", 77},
    {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129}, {"JOHAB_CHARSET", 130},     {"GB2312_CHARSET", 134},
    {"CHINESEBIG5_CHARSET", 136}, {"GREEK_CHARSET", 161}, {"TURKISH_CHARSET", 162},  {"VIETNAMESE_CHARSET", 163},
    {"HEBREW_CHARSET", 177},   {"ARABIC_CHARSET", 178},  {"BALTIC_CHARSET", 186},    {"RUSSIAN_CHARSET", 204},
    {"THAI_CHARSET", 222},     {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255},
};

const QString kGeneral = "General Settings";

} // namespace

// ---- value encoding ---------------------------------------------------------------------

QString EncodeLanguageValue(const QString& text)
{
    // Writes runs of quoted text with control characters between them as '#' and their decimal
    // code: a, CR, LF, b becomes "a"#13#10"b". Text after a code opens a new quote, so a line feed
    // followed by 5 gives #10"5" and cannot be read as #105. This also keeps each value on one
    // line of the file.
    QString out;
    bool open = false;
    for (const QChar c : text) {
        if (c.unicode() < 32) {
            if (open) {
                out += QLatin1Char('"');
                open = false;
            }
            out += QLatin1Char('#') + QString::number(c.unicode());
            continue;
        }
        if (!open) {
            out += QLatin1Char('"');
            open = true;
        }
        out += c;
        if (c == QLatin1Char('"'))
            out += c;
    }
    if (open)
        out += QLatin1Char('"');
    // An empty text is stored as two quotes, so an encoded value is never empty itself.
    if (out.isEmpty())
        out = "\"\"";
    return out;
}

QString DecodeLanguageValue(const QString& value)
{
    // A value that starts with neither mark is taken literally, so a plain key=text line needs no
    // quotes.
    if (!value.startsWith(QLatin1Char('"')) && !value.startsWith(QLatin1Char('#')))
        return value;
    QString out;
    int i = 0;
    const int n = int(value.size());
    while (i < n) {
        if (value[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                // Two quotes in a row stand for one quote of the text, while a single one ends the
                // run. If the closing quote is missing, the run goes on to the end of the value.
                if (value[i] == QLatin1Char('"')) {
                    if (i + 1 < n && value[i + 1] == QLatin1Char('"')) {
                        out += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += value[i++];
            }
        } else if (value[i] == QLatin1Char('#')) {
            // Takes all digits that follow as one code and stops at the next mark, so #13#10 gives
            // two characters.
            int j = i + 1;
            while (j < n && value[j].isDigit())
                ++j;
            if (j == i + 1) { // a lone '#' stays as it is
                out += value[i++];
                continue;
            }
            out += QChar(char16_t(value.mid(i + 1, j - i - 1).toUInt()));
            i = j;
        } else {
            out += value[i++];
        }
    }
    return out;
}

QString ToCommaText(const QStringList& items)
{
    if (items.size() == 1 && items[0].isEmpty())
        return "\"\"";
    // An item is quoted when it is empty or holds a blank, a control character, a comma or a
    // quote: Red and Light blue become Red,"Light blue". FromCommaText needs this, as a blank
    // outside quotes ends an item there. An empty list gives an empty string.
    QStringList parts;
    for (const QString& item : items) {
        bool quote = item.isEmpty();
        for (const QChar c : item)
            if (c.unicode() <= 32 || c == QLatin1Char('"') || c == QLatin1Char(','))
                quote = true;
        parts << (quote ? QLatin1Char('"') + QString(item).replace("\"", "\"\"") + QLatin1Char('"') : item);
    }
    return parts.join(QLatin1Char(','));
}

QStringList FromCommaText(const QString& text)
{
    // Outside quotes both commas and blanks separate items: a b,"c d" gives a, b and c d. Two
    // commas in a row have an empty item between them, and an empty text gives no items at all.
    QStringList items;
    int i = 0;
    const int n = int(text.size());
    auto skipBlanks = [&] {
        while (i < n && text[i].unicode() <= 32)
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < n && text[i].unicode() > 32 && text[i] != QLatin1Char(','))
                item += text[i++];
        }
        items << item;
        skipBlanks();
        if (i < n && text[i] == QLatin1Char(',')) {
            ++i;
            skipBlanks();
            // A comma at the very end has one more empty item behind it, so "a," gives two items.
            if (i == n)
                items << QString();
        }
    }
    return items;
}

int CharSetFromName(const QString& name)
{
    for (const auto& [n, code] : kCharSets)
        if (SameText(name.trimmed(), n))
            return code;
    // An unknown name counts as DEFAULT_CHARSET, and CharSetToName likewise gives that name for a
    // code outside the table.
    return 1;
}

QString CharSetToName(int code)
{
    for (const auto& [n, c] : kCharSets)
        if (c == code)
            return n;
    return "DEFAULT_CHARSET";
}

// ---- language file ----------------------------------------------------------------------

TQLanguageFile::TQLanguageFile(QString fileName) : FFileName(std::move(fileName))
{
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return; // a new language starts with an empty file
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    // Null until the first section header, so entries above it are dropped.
    TSection* current = nullptr;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QString trimmed = line.trimmed();
        // Only sections and key=value lines are kept in memory. Flush writes the file from that
        // memory, so comment lines do not outlast the next change.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString name = trimmed.mid(1, trimmed.size() - 2);
            current = Find(name);
            // A section that occurs twice is merged into its first occurrence, names compared
            // without regard to case.
            if (!current) {
                FSections.push_back({name, {}});
                current = &FSections.back();
            }
            continue;
        }
        if (!current)
            continue;
        const auto at = line.indexOf(QLatin1Char('='));
        if (at < 0)
            continue;
        // The key is trimmed but the value keeps its blanks, as everything behind the first '='
        // belongs to it.
        current->Values.emplace_back(line.left(at).trimmed(), line.mid(at + 1));
    }
}

// The pointer leads into FSections; take it anew after adding or erasing sections.
TQLanguageFile::TSection* TQLanguageFile::Find(const QString& section)
{
    for (auto& s : FSections)
        if (SameText(s.Name, section))
            return &s;
    return nullptr;
}

const TQLanguageFile::TSection* TQLanguageFile::Find(const QString& section) const
{
    return const_cast<TQLanguageFile*>(this)->Find(section);
}

// Gives the value as stored, still encoded, so callers decode it themselves. Of two equal keys the
// first one counts.
QString TQLanguageFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    if (const TSection* s = Find(section))
        for (const auto& [k, v] : s->Values)
            if (SameText(k, key))
                return v;
    return def;
}

// Creates the section if needed, then replaces the first entry with this key or appends one. The
// whole file is written on each call, so many changes mean as many rewrites, and a file that
// cannot be written raises EQLocalError from here.
void TQLanguageFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    TSection* s = Find(section);
    if (!s) {
        FSections.push_back({section, {}});
        s = &FSections.back();
    }
    auto it = std::find_if(s->Values.begin(), s->Values.end(), [&](const auto& kv) { return SameText(kv.first, key); });
    if (it != s->Values.end())
        it->second = value;
    else
        s->Values.emplace_back(key, value);
    Flush();
}

QStringList TQLanguageFile::ReadSectionValues(const QString& section) const
{
    QStringList lines;
    if (const TSection* s = Find(section))
        for (const auto& [k, v] : s->Values)
            lines << k + QLatin1Char('=') + v;
    return lines;
}

void TQLanguageFile::EraseSection(const QString& section)
{
    FSections.erase(std::remove_if(FSections.begin(), FSections.end(),
                                   [&](const TSection& s) { return SameText(s.Name, section); }),
                    FSections.end());
    Flush();
}

void TQLanguageFile::Clear()
{
    FSections.clear();
    Flush();
}

QStringList TQLanguageFile::Sections() const
{
    QStringList names;
    for (const auto& s : FSections)
        names << s.Name;
    return names;
}

void TQLanguageFile::Flush() const
{
    QSaveFile file(FFileName); // written beside the file and renamed over it on commit
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw EQLocalError(FormatNamedString("SQLCannotWriteFile", "Cannot write the language file %s: %s",
                                             S(FFileName), S(file.errorString())));
    QByteArray out;
    for (const auto& s : FSections) {
        out += '[' + s.Name.toUtf8() + "]\n";
        for (const auto& [k, v] : s.Values)
            out += k.toUtf8() + '=' + v.toUtf8() + '\n';
        out += '\n';
    }
    file.write(out);
    // Also catches a failed write above: QSaveFile remembers the error, commit then returns false
    // and the old file stays as it was.
    if (!file.commit())
        throw EQLocalError(FormatNamedString("SQLCannotWriteFile", "Cannot write the language file %s: %s",
                                             S(FFileName), S(file.errorString())));
}

// ---- settings ---------------------------------------------------------------------------

TQLanguageSettings::TQLanguageSettings(TQCustomLanguageSource* source) : FSource(source)
{
    if (!source)
        RaiseLocal("SQLSourceNotSpecified", "Language source must be specified!");
}

// The name stored in the open file goes first. If the entry is absent, the key of the language's
// line stands in, such as English for "English=eng.lng".
QString TQLanguageSettings::LanguageName() const
{
    if (!FSource->IsActive())
        return "Default";
    const QString line = FSource->Languages()[FSource->ActiveLanguage()];
    auto* file = qobject_cast<TQLanguageSource*>(FSource);
    if (file && file->LanguageFile())
        return DecodeLanguageValue(file->LanguageFile()->ReadString(kGeneral, "LanguageName", KeyOf(line)));
    return KeyOf(line);
}

// With an open language file the name is written to it at once, otherwise it is only kept in
// memory. The setters for BiDi mode and character set divide the work the same way.
void TQLanguageSettings::SetLanguageName(const QString& name)
{
    auto* file = qobject_cast<TQLanguageSource*>(FSource);
    if (FSource->IsActive() && file && file->LanguageFile())
        file->LanguageFile()->WriteString(kGeneral, "LanguageName", EncodeLanguageValue(name));
    else
        FLanguageName = name;
}

int TQLanguageSettings::BiDiMode() const
{
    auto* file = qobject_cast<TQLanguageSource*>(FSource);
    if (!(FSource->IsActive() && file && file->LanguageFile()))
        return FBiDiMode;
    bool ok = false;
    const int mode = file->LanguageFile()->ReadString(kGeneral, "BiDiMode", "0").trimmed().toInt(&ok);
    // Text that is not a number, or a number outside 0 to 3, counts as 0.
    return ok && mode >= 0 && mode < 4 ? mode : 0;
}

void TQLanguageSettings::SetBiDiMode(int mode)
{
    auto* file = qobject_cast<TQLanguageSource*>(FSource);
    if (FSource->IsActive() && file && file->LanguageFile())
        file->LanguageFile()->WriteString(kGeneral, "BiDiMode", QString::number(mode));
    else
        FBiDiMode = mode;
}

int TQLanguageSettings::FontCharSet() const
{
    auto* file = qobject_cast<TQLanguageSource*>(FSource);
    if (!(FSource->IsActive() && file && file->LanguageFile()))
        return FFontCharSet;
    return CharSetFromName(file->LanguageFile()->ReadString(kGeneral, "FontCharSet", "DEFAULT_CHARSET"));
}

// The file holds the name and not the code, so a code outside the table is written as
// DEFAULT_CHARSET.
void TQLanguageSettings::SetFontCharSet(int code)
{
    auto* file = qobject_cast<TQLanguageSource*>(FSource);
    if (FSource->IsActive() && file && file->LanguageFile())
        file->LanguageFile()->WriteString(kGeneral, "FontCharSet", CharSetToName(code));
    else
        FFontCharSet = code;
}

// ---- language sources -------------------------------------------------------------------

TQCustomLanguageSource::TQCustomLanguageSource(QObject* owner)
    : QObject(owner), FSettings(std::make_unique<TQLanguageSettings>(this))
{
}

TQCustomLanguageSource::~TQCustomLanguageSource()
{
    // Localisers keep a guarded pointer; they go back to the designed texts.
    const auto localizers = FLocalizers;
    // The list is emptied first and the loop runs over a copy, because SetSource(nullptr) calls
    // UnregisterLocalizer, which erases from FLocalizers.
    FLocalizers.clear();
    for (auto* l : localizers)
        l->SetSource(nullptr);
}

// The file name is the value of the language's line. -1 stands for "no language" and has no file,
// so it gives an empty string instead of an error.
QString TQCustomLanguageSource::GetLanguageFile(int index) const
{
    if (index == -1)
        return {};
    CheckIndex(index);
    if (index >= FLanguages.size())
        RaiseIndex(index);
    return ValueOf(FLanguages[index]);
}

// -1 passes, as it is the index for "no language".
void TQCustomLanguageSource::CheckIndex(int index) const
{
    if (index < -1 || index >= FLanguages.size())
        RaiseIndex(index);
}

void TQCustomLanguageSource::CheckWritable() const
{
    if (IsReadOnly())
        RaiseLocal("SQLReadOnly", "Cannot write to source file (ReadOnly = True)!");
}

// The first refusal ends the round: later localisers and OnLanguageChanging are then not asked.
// Localisers asked before it may already have acted on the question, so a refusal must not depend
// on their state.
void TQCustomLanguageSource::LanguageChanging(int index, bool& allow)
{
    for (auto* l : FLocalizers) {
        l->LanguageChanging(index, allow);
        if (!allow)
            return;
    }
    if (OnLanguageChanging)
        OnLanguageChanging(*this, index, allow);
}

void TQCustomLanguageSource::LanguageChanged()
{
    for (auto* l : FLocalizers)
        l->LanguageChanged();
    if (OnLanguageChanged)
        OnLanguageChanged(*this);
}

// The base class stores nothing: reads give the default or an empty list, and writes only raise an
// error when the source is read-only. TQLanguageSource overrides these with access to its file.
QString TQCustomLanguageSource::ReadValue(const QString&, const QString& def) const { return def; }
void TQCustomLanguageSource::WriteValue(const QString&, const QString&) { CheckWritable(); }
QStringList TQCustomLanguageSource::ReadSection() const { return {}; }
void TQCustomLanguageSource::WriteSection(const QStringList&) { CheckWritable(); }
void TQCustomLanguageSource::EraseSection() { CheckWritable(); }
void TQCustomLanguageSource::ClearAll() { CheckWritable(); }

// Registering the same localiser again has no effect, so it is called only once per switch.
void TQCustomLanguageSource::RegisterLocalizer(TQCustomLocalizer* localizer)
{
    if (std::find(FLocalizers.begin(), FLocalizers.end(), localizer) == FLocalizers.end())
        FLocalizers.push_back(localizer);
}

void TQCustomLanguageSource::UnregisterLocalizer(TQCustomLocalizer* localizer)
{
    FLocalizers.erase(std::remove(FLocalizers.begin(), FLocalizers.end(), localizer), FLocalizers.end());
}

TQLanguageSource::TQLanguageSource(QObject* owner) : TQFileLanguageSource(owner) {}

TQLanguageSource::~TQLanguageSource() { FFile.reset(); }

void TQLanguageSource::SetLanguages(const QStringList& lines)
{
    // Comes before the new list, as the active index points into the old one.
    SetActiveLanguage(-1);
    FLanguages = lines;
}

void TQLanguageSource::EndLoading()
{
    // Must be cleared before the call below, or SetActiveLanguage would only store the index
    // again. A stored index that does not fit the list is dropped here without an error.
    FLoading = false;
    if (FPendingIndex >= 0 && FPendingIndex < FLanguages.size())
        SetActiveLanguage(FPendingIndex);
    FPendingIndex = -1;
}

void TQLanguageSource::SetActiveLanguage(int index)
{
    if (FLoading) {
        FPendingIndex = index;
        return;
    }
    CheckIndex(index);
    if (index == FActiveLanguage)
        return;
    bool allow = true;
    // Asked while the old index is still set: TQFormLocalizer records the designed texts only if
    // no language is active at this moment. After a refusal the old language and its file stay in
    // use.
    LanguageChanging(index, allow);
    if (!allow)
        return;
    CloseLanguage();
    // Set before OpenLanguage, which finds its file through this index. With -1 no file is opened,
    // and Localize takes the localisers back to the designed texts.
    FActiveLanguage = index;
    OpenLanguage();
    // Runs over a copy, as a handler called from Localize may register or unregister localisers
    // and would upset a loop over FLocalizers itself.
    for (auto* l : std::vector<TQCustomLocalizer*>(FLocalizers))
        l->Localize();
    LanguageChanged();
}

void TQLanguageSource::OpenLanguage()
{
    if (!IsActive())
        return;
    QString name = GetLanguageFile(FActiveLanguage);
    // The default extension is added only to a name without one: with "lng" as the default,
    // "german" becomes "german.lng" and "german.txt" stays as it is.
    if (QFileInfo(name).suffix().isEmpty() && !FDefaultFileExt.isEmpty())
        name += QLatin1Char('.') + FDefaultFileExt;
    FFile = std::make_unique<TQLanguageFile>(name);
}

void TQLanguageSource::CloseLanguage() { FFile.reset(); }

QString TQLanguageSource::ReadValue(const QString& key, const QString& def) const
{
    if (!FFile)
        return def;
    // A null default tells an absent key from one that is stored with an empty text; only the
    // absent one gives def.
    const QString raw = FFile->ReadString(FSection, key, QString());
    return raw.isNull() ? def : DecodeLanguageValue(raw);
}

// A read-only source raises an error first; with no language open the text is dropped without one.
void TQLanguageSource::WriteValue(const QString& key, const QString& text)
{
    CheckWritable();
    if (FFile)
        FFile->WriteString(FSection, key, EncodeLanguageValue(text));
}

QStringList TQLanguageSource::ReadSection() const
{
    return FFile ? FFile->ReadSectionValues(FSection) : QStringList();
}

// Lines come as ReadSection gives them, with values already encoded, so they must not be encoded a
// second time. Keys that are in the section but not in lines stay there.
void TQLanguageSource::WriteSection(const QStringList& lines)
{
    CheckWritable();
    if (!FFile)
        return;
    for (const QString& line : lines)
        FFile->WriteString(FSection, KeyOf(line), ValueOf(line));
}

void TQLanguageSource::EraseSection()
{
    CheckWritable();
    if (FFile)
        FFile->EraseSection(FSection);
}

void TQLanguageSource::ClearAll()
{
    CheckWritable();
    if (FFile)
        FFile->Clear();
}

// ---- localisers -------------------------------------------------------------------------

TQCustomLocalizer::TQCustomLocalizer(QObject* owner) : QObject(owner) {}

TQCustomLocalizer::~TQCustomLocalizer()
{
    // Makes LocalizeSection return at once, as the form may already be partly destroyed when its
    // child localiser goes. Unregistering then keeps the source from calling a deleted object.
    FDestroying = true;
    if (FSource)
        FSource->UnregisterLocalizer(this);
}

void TQCustomLocalizer::SetSource(TQCustomLanguageSource* source)
{
    if (source == FSource)
        return;
    // -1 stands both for "no source" and for a source without an active language, so a change
    // between those two asks no question.
    const int oldIndex = FSource ? FSource->ActiveLanguage() : -1;
    const int newIndex = source ? source->ActiveLanguage() : -1;
    if (FSource)
        FSource->UnregisterLocalizer(this);
    // Otherwise the end of the old source would later clear FSource although a new one is set.
    disconnect(FSourceGone);
    // Has to run before FSource changes, since TQFormLocalizer looks at the old source to see
    // whether the widgets still show the designed texts.
    if (oldIndex != newIndex) {
        bool allow = true;
        LanguageChanging(newIndex, allow);
    }
    FSource = source;
    if (source) {
        source->RegisterLocalizer(this);
        FSourceGone = connect(source, &QObject::destroyed, this, [this] { FSource = nullptr; Localize(); });
        if (source->IsActive())
            Localize();
    } else if (oldIndex >= 0) {
        Localize();
    }
}

void TQCustomLocalizer::Save()
{
    if (!FSource)
        return;
    if (ClearBeforeSave)
        FSource->EraseSection();
    // The section carries the parent's object name, which for a form localiser is the name of the
    // form.
    SaveSection(parent() ? parent()->objectName() : QString());
}

void TQCustomLocalizer::LanguageChanging(int index, bool& allow)
{
    if (OnLanguageChanging)
        OnLanguageChanging(*this, index, allow);
}

void TQCustomLocalizer::LanguageChanged()
{
    if (OnLanguageChanged)
        OnLanguageChanged(*this);
}

TQFormLocalizer::TQFormLocalizer(QWidget* owner) : TQCustomLocalizer(nullptr), FForm(owner)
{
    if (!owner)
        RaiseLocal("SQLOwnerNotSpecified", "Owner is not specified!");
    // The base class got no parent, so this object is not yet among the children and cannot find
    // itself. It joins them only after the search has found no other localiser.
    for (QObject* child : owner->children())
        if (qobject_cast<TQFormLocalizer*>(child))
            throw EQLocalError(FormatNamedString("SQLAlreadyContains", "'%s' already contains instance of %s class!",
                                                 S(owner->objectName()), "TQFormLocalizer"));
    setParent(owner);
}

TQFormLocalizer::~TQFormLocalizer() = default;

void TQFormLocalizer::SetPropNames(const QStringList& names)
{
    // With a language active Originals has to follow the new list: properties that leave it go
    // back to their designed text, and those that join it still show that text and are recorded
    // now.
    if (FSource && FSource->IsActive()) {
        QStringList dropped, added;
        for (const QString& n : FPropNames)
            if (!ListHas(names, n))
                dropped << n;
        for (const QString& n : names)
            if (!ListHas(FPropNames, n))
                added << n;
        // Must come before FPropNames changes, as FindTarget recognises only the names in it and
        // would no longer find the dropped properties.
        ApplyOriginals(dropped, true);
        FPropNames = names;
        if (!added.isEmpty())
            WalkComponents(added, TCollect::Record, {});
        return;
    }
    FPropNames = names;
}

void TQFormLocalizer::Localize()
{
    QString section = FForm->objectName();
    // The handler gets the section by reference and can choose another one for this form.
    if (OnBeforeLocalize)
        OnBeforeLocalize(*this, section);
    LocalizeSection(section);
}

void TQFormLocalizer::LanguageChanging(int index, bool& allow)
{
    TQCustomLocalizer::LanguageChanging(index, allow);
    // Only the step from no language to a language records texts. Between two languages the
    // widgets show translations, which must not end up in Originals.
    if (allow && (!FSource || !FSource->IsActive()) && index >= 0)
        SaveOriginals();
}

void TQFormLocalizer::LanguageChanged()
{
    if (!FSource || !FSource->IsActive())
        RestoreOriginals();
    TQCustomLocalizer::LanguageChanged();
}

bool TQFormLocalizer::IsExcluded(const QString& path) const
{
    if (Excluded.isEmpty())
        return false;
    // Tests each leading part of the path: for "Frame1.Edit1.Hint" these are "Frame1",
    // "Frame1.Edit1" and the whole. Excluding a frame thus covers everything in it.
    const QStringList parts = path.split(QLatin1Char('.'));
    QString prefix;
    for (const QString& part : parts) {
        prefix = prefix.isEmpty() ? part : prefix + QLatin1Char('.') + part;
        if (ListHas(Excluded, prefix))
            return true;
    }
    return false;
}

// Gives the nearest ancestor that opens a name scope, which is the form or a frame. Panels and
// layouts in between do not count and so never appear in keys. Null means the object is not below
// the form.
QObject* TQFormLocalizer::OwnerOf(QObject* object) const
{
    for (QObject* p = object->parent(); p; p = p->parent())
        if (p == FForm || p->inherits("orvex::TBaseFrame"))
            return p;
    return nullptr;
}

// Objects without a name are left out, as no key could address them, and so is the localiser
// itself. A frame belongs to the scope around it, while its contents belong to the frame.
std::vector<QObject*> TQFormLocalizer::OwnedComponents(QObject* container) const
{
    std::vector<QObject*> owned;
    for (QObject* o : container->findChildren<QObject*>())
        if (!o->objectName().isEmpty() && o != this && OwnerOf(o) == container)
            owned.push_back(o);
    return owned;
}

QObject* TQFormLocalizer::FindOwned(QObject* container, const QString& name) const
{
    for (QObject* o : OwnedComponents(container))
        if (SameText(o->objectName(), name))
            return o;
    return nullptr;
}

QString TQFormLocalizer::GetPropertyKey(QObject* holder, const QString& prop) const
{
    // The form's own properties have a bare key such as "Caption". Others get the names of the
    // frames around them in front, as in "Frame1.Button1.Caption".
    if (holder == FForm)
        return prop;
    QStringList path{holder->objectName()};
    for (QObject* o = OwnerOf(holder); o && o != FForm; o = OwnerOf(o))
        path.prepend(o->objectName());
    return path.join(QLatin1Char('.')) + QLatin1Char('.') + prop;
}

QObject* TQFormLocalizer::FindTarget(const QString& key, QString* prop) const
{
    const QStringList parts = key.split(QLatin1Char('.'));
    QObject* current = FForm;
    QString path;
    for (int i = 0; i < parts.size(); ++i) {
        // At each step the rest of the key is first tried as a property name, so names with dots
        // in them work too. For "Frame1.Button1.Caption" the third step finds "Caption" with
        // Button1 as the current object. FPropNames decides what counts as a property here.
        const QString rest = parts.mid(i).join(QLatin1Char('.'));
        if (ListHas(FPropNames, rest)) {
            if (prop)
                *prop = rest;
            return current;
        }
        path = path.isEmpty() ? parts[i] : path + QLatin1Char('.') + parts[i];
        if (IsExcluded(path))
            return nullptr;
        // The search stays in the scope reached so far, so equal names in two frames do not clash.
        current = FindOwned(current, parts[i]);
        if (!current)
            return nullptr;
    }
    return nullptr;
}

namespace {

QObject* FollowPath(QObject* object, QString& prop)
{
    // "Font.Name" style paths follow object-valued properties.
    QStringList parts = prop.split(QLatin1Char('.'));
    while (parts.size() > 1 && object) {
        // Each step replaces the object by the one its property holds and leaves only the last
        // part in prop. A part that holds no object gives null, which callers take as "no such
        // property".
        const QVariant v = object->property(parts.front().toLatin1().constData());
        object = v.value<QObject*>();
        parts.pop_front();
    }
    prop = parts.front();
    return object;
}

// Looks for the property that holds the visible caption. Windows come first, so that a form gives
// its title bar text; other objects give the first of these properties they have, and null means
// there is none.
const char* TextPropertyOf(QObject* object)
{
    if (auto* w = qobject_cast<QWidget*>(object); w && w->isWindow())
        return "windowTitle";
    if (qobject_cast<QGroupBox*>(object) || qobject_cast<QMenu*>(object))
        return "title";
    if (object->metaObject()->indexOfProperty("text") >= 0)
        return "text";
    if (object->metaObject()->indexOfProperty("title") >= 0)
        return "title";
    if (object->metaObject()->indexOfProperty("windowTitle") >= 0)
        return "windowTitle";
    return nullptr;
}

// Maps the names used in the keys to Qt's own: "Caption" to the text property and "Hint" to the
// tool tip. Null for another name lets the callers try it as a Qt property directly.
const char* QtPropertyOf(QObject* object, const QString& prop)
{
    if (SameText(prop, "Caption"))
        return TextPropertyOf(object);
    if (SameText(prop, "Hint"))
        return object->metaObject()->indexOfProperty("toolTip") >= 0 ? "toolTip" : nullptr;
    return nullptr;
}

} // namespace

// Reads a property as one string and returns false if the object has none that fits, so callers
// can try the same list of names on each component. Lists are packed with ToCommaText, and a tree
// gives the first column of its items in iteration order.
bool TQFormLocalizer::GetPropertyText(QObject* object, const QString& propPath, QString& text)
{
    QString prop = propPath;
    object = FollowPath(object, prop);
    if (!object)
        return false;
    if (SameText(prop, "Items")) {
        QStringList items;
        if (auto* c = qobject_cast<QComboBox*>(object)) {
            for (int i = 0; i < c->count(); ++i)
                items << c->itemText(i);
        } else if (auto* l = qobject_cast<QListWidget*>(object)) {
            for (int i = 0; i < l->count(); ++i)
                items << l->item(i)->text();
        } else if (auto* t = qobject_cast<QTreeWidget*>(object)) {
            for (QTreeWidgetItemIterator it(t); *it; ++it)
                items << (*it)->text(0);
        } else {
            return false;
        }
        text = ToCommaText(items);
        return true;
    }
    const char* name = QtPropertyOf(object, prop);
    // Has to live as long as name, which may point into it. Unlike the mapped names, this lookup
    // is case-sensitive, as Qt property names are.
    const QByteArray own = prop.toLatin1();
    if (!name && object->metaObject()->indexOfProperty(own.constData()) >= 0)
        name = own.constData();
    if (!name)
        return false;
    const QVariant v = object->property(name);
    if (v.typeId() == QMetaType::QStringList)
        text = ToCommaText(v.toStringList());
    else if (v.canConvert<QString>())
        text = v.toString();
    else
        return false;
    return true;
}

void TQFormLocalizer::SetPropertyText(QObject* object, const QString& propPath, const QString& text, bool saveEmpty)
{
    QString prop = propPath;
    object = FollowPath(object, prop);
    if (!object)
        return;
    if (SameText(prop, "Items")) {
        // Only items that already exist get a new text: three texts for a box with two items
        // change those two, and one text for them changes just the first. Items are matched by
        // position, so their order must be the same as when they were saved.
        const QStringList items = FromCommaText(text);
        if (auto* c = qobject_cast<QComboBox*>(object)) {
            for (int i = 0; i < c->count() && i < items.size(); ++i)
                c->setItemText(i, items[i]);
        } else if (auto* l = qobject_cast<QListWidget*>(object)) {
            for (int i = 0; i < l->count() && i < items.size(); ++i)
                l->item(i)->setText(items[i]);
        } else if (auto* t = qobject_cast<QTreeWidget*>(object)) {
            int i = 0;
            for (QTreeWidgetItemIterator it(t); *it && i < items.size(); ++it)
                (*it)->setText(0, items[i++]);
        }
        return;
    }
    const char* name = QtPropertyOf(object, prop);
    const QByteArray own = prop.toLatin1();
    if (!name && object->metaObject()->indexOfProperty(own.constData()) >= 0)
        name = own.constData();
    if (!name)
        return;
    const QVariant current = object->property(name);
    // A string list is replaced as a whole, even when the number of entries differs.
    if (current.typeId() == QMetaType::QStringList) {
        object->setProperty(name, FromCommaText(text));
        return;
    }
    // With saveEmpty off a property that is empty now stays empty, which mirrors CollectTexts,
    // where empty texts are not saved. Restoring the designed texts passes true.
    if (saveEmpty || !current.toString().isEmpty())
        object->setProperty(name, text);
}

void TQFormLocalizer::DoPropertyLocalizing(QObject* object, const QString& prop, QString& value, bool& allow)
{
    // value and allow are references: a handler can change the text before it reaches the widget,
    // or clear allow to leave the widget alone.
    if (OnPropertyLocalizing)
        OnPropertyLocalizing(*this, object, prop, value, allow);
}
void TQFormLocalizer::DoPropertyLocalized(QObject* object, const QString& prop, const QString& value)
{
    if (OnPropertyLocalized)
        OnPropertyLocalized(*this, object, prop, value);
}
void TQFormLocalizer::DoPropertySaving(QObject* object, const QString& prop, QString& value, bool& allow)
{
    if (OnPropertySaving)
        OnPropertySaving(*this, object, prop, value, allow);
}
void TQFormLocalizer::DoPropertySaved(QObject* object, const QString& prop, const QString& value)
{
    if (OnPropertySaved)
        OnPropertySaved(*this, object, prop, value);
}

void TQFormLocalizer::ApplyLanguageSettings(int bidi)
{
    // Qt fonts are Unicode: the character set is kept in the file but changes nothing here.
    FForm->setLayoutDirection(bidi == 0 ? Qt::LeftToRight : Qt::RightToLeft);
}

void TQFormLocalizer::LocalizeSection(const QString& section)
{
    if (FDestroying)
        return;
    // Without an active language the form returns to left-to-right layout and to the recorded
    // texts.
    if (!FSource || !FSource->IsActive()) {
        ApplyLanguageSettings(0);
        RestoreOriginals();
        return;
    }
    ApplyLanguageSettings(FSource->ActiveSettings().BiDiMode());
    // The section is state of the source, shared by its localisers, so it has to be set before
    // each read or write of a form's entries.
    FSource->SetSection(section);
    const QStringList lines = FSource->ReadSection();
    QStringList present;
    for (const QString& line : lines)
        present << KeyOf(line);
    // Keys the new section lacks go back to the designed text first. Otherwise a switch from one
    // language to another would leave texts of the previous one on the form.
    for (const QString& original : Originals) {
        if (ListHas(present, KeyOf(original)))
            continue;
        QString prop;
        if (QObject* target = FindTarget(KeyOf(original), &prop))
            SetPropertyText(target, prop, DecodeLanguageValue(ValueOf(original)), true);
    }
    const bool saveEmpty = SaveOptions & soSaveEmpty;
    for (const QString& line : lines) {
        const QString key = KeyOf(line);
        if (IsExcluded(key))
            continue;
        QString prop;
        QObject* target = FindTarget(key, &prop);
        if (!target)
            continue; // an entry for a component that no longer exists
        try {
            QString value = DecodeLanguageValue(ValueOf(line));
            bool allow = true;
            DoPropertyLocalizing(target, prop, value, allow);
            if (!allow)
                continue;
            SetPropertyText(target, prop, value, saveEmpty);
            DoPropertyLocalized(target, prop, value);
        } catch (const std::exception& e) {
            // Puts the key in front of the message, so that an error from a handler or a property
            // tells which entry caused it.
            throw EQLocalError(S(key) + ":\r\n" + e.what());
        }
    }
}

bool TQFormLocalizer::ResolveDependency(QObject* component, const QString& prop, QObject*& holder,
                                        QString& holderProp) const
{
    QString key = GetPropertyKey(component, prop);
    // Dependencies holds lines of two keys, "Button2.Caption=Button1.Caption", and the chain is
    // followed to its end: with A=B and B=C the result for A is C. The starting key is in the list
    // from the beginning, so a key that leads back to itself counts as a loop too.
    QStringList seen{key};
    bool moved = false;
    for (;;) {
        QString next;
        for (const QString& d : Dependencies)
            if (SameText(KeyOf(d), key))
                next = ValueOf(d);
        if (next.isEmpty())
            break;
        if (ListHas(seen, next))
            return false; // a loop cancels the dependency
        seen << next;
        key = next;
        moved = true;
    }
    // No line names this key, so the property stands for itself.
    if (!moved)
        return false;
    // The holder is the component the path names; the property is the last part.
    const QStringList parts = key.split(QLatin1Char('.'));
    QObject* current = FForm;
    // All parts but the last are names, each looked up in the scope of the one before. With a
    // single part the loop does not run and the form itself is the holder.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        current = FindOwned(current, parts[i]);
        if (!current)
            return false;
    }
    holder = current;
    holderProp = parts.back();
    return true;
}

// Reads the named properties of one component and either records them in Originals or saves them
// to the source, depending on mode. Properties the component does not have are passed over.
void TQFormLocalizer::CollectTexts(QObject* component, const QStringList& names, TCollect mode, const QString& section)
{
    const bool saveEmpty = SaveOptions & soSaveEmpty;
    for (const QString& name : names) {
        QString text;
        if (!GetPropertyText(component, name, text))
            continue;
        QObject* holder = component;
        QString holderProp = name;
        QObject* depHolder = nullptr;
        QString depProp;
        // While both texts are equal, the entry goes under the key of the property depended on.
        // Once they differ, each keeps its own key. With soIgnoreDependencyIfEmpty two empty texts
        // do not count as equal.
        if (!Dependencies.isEmpty() && ResolveDependency(component, name, depHolder, depProp)) {
            QString depText;
            if (GetPropertyText(depHolder, depProp, depText) && depText == text &&
                !(depText.isEmpty() && (SaveOptions & soIgnoreDependencyIfEmpty))) {
                holder = depHolder;
                holderProp = depProp;
            }
        }
        // Texts made only of blanks count as empty here.
        if (text.trimmed().isEmpty() && !saveEmpty)
            continue;
        const QString key = GetPropertyKey(holder, holderProp);
        if (mode == TCollect::Record) {
            // Encoded as in the file, so that ApplyOriginals and LocalizeSection can decode both
            // kinds of line the same way.
            Originals << key + QLatin1Char('=') + EncodeLanguageValue(text);
            continue;
        }
        FSource->SetSection(section.isEmpty() ? FForm->objectName() : section);
        bool allow = true;
        DoPropertySaving(holder, holderProp, text, allow);
        if (!allow)
            return;
        FSource->WriteValue(key, text);
        DoPropertySaved(holder, holderProp, text);
    }
}

// Visits the form and then scope after scope with a stack instead of recursion. A frame's own
// properties are collected with the scope around it, so only the form needs the extra call. What
// lies inside a frame is visited only with soIncludeFrames.
void TQFormLocalizer::WalkComponents(const QStringList& names, TCollect mode, const QString& section)
{
    std::vector<QObject*> pending{FForm};
    while (!pending.empty()) {
        QObject* container = pending.back();
        pending.pop_back();
        if (container == FForm)
            CollectTexts(FForm, names, mode, section);
        for (QObject* o : OwnedComponents(container)) {
            // Builds a key with the one-letter property "x" and cuts off the last two characters,
            // ".x", which leaves the component's path. An excluded frame is not pushed either, so
            // its contents are skipped with it.
            if (IsExcluded(GetPropertyKey(o, "x").chopped(2)))
                continue;
            CollectTexts(o, names, mode, section);
            if ((SaveOptions & soIncludeFrames) && o->inherits("orvex::TBaseFrame"))
                pending.push_back(o);
        }
    }
}

// Must run while the widgets show the designed texts, as it replaces what was recorded before.
void TQFormLocalizer::SaveOriginals()
{
    Originals.clear();
    WalkComponents(FPropNames, TCollect::Record, {});
}

void TQFormLocalizer::SaveSection(const QString& section)
{
    if (FSource && FSource->IsActive())
        WalkComponents(FPropNames, TCollect::Save, section);
}

void TQFormLocalizer::RestoreOriginals() { ApplyOriginals(FPropNames, true); }

// Puts the recorded texts of the given properties back. Lines for other properties, or for targets
// not found, stay in Originals; with forget the applied ones leave it, so a second restore does
// nothing to them.
void TQFormLocalizer::ApplyOriginals(const QStringList& names, bool forget)
{
    QStringList kept;
    for (const QString& line : Originals) {
        QString prop;
        QObject* target = FindTarget(KeyOf(line), &prop);
        if (target && ListHas(names, prop)) {
            SetPropertyText(target, prop, DecodeLanguageValue(ValueOf(line)), true);
            if (forget)
                continue;
        }
        kept << line;
    }
    Originals = kept;
}

// Drops entries of components that are excluded or no longer on the form from the form's section
// in each language of the source. Each round makes that language active, so the registered
// localisers run and the program's texts change until the previous language is back.
void TQFormLocalizer::CleanLanguageFiles(QWidget* form)
{
    auto* source = qobject_cast<TQLanguageSource*>(FSource.data());
    if (!source)
        RaiseLocal("SQLSourceNotSpecified", "Language source must be specified!");
    const int previous = source->ActiveLanguage();
    const QString section = form->objectName();
    auto restore = [&] {
        if (source->ActiveLanguage() != previous)
            source->SetActiveLanguage(previous);
    };
    try {
        for (int i = 0; i < source->Languages().size(); ++i) {
            source->SetActiveLanguage(i);
            source->SetSection(section);
            // Read before the section is erased, as the entries to keep are written back from this
            // copy. They return sorted by key.
            QStringList lines = source->ReadSection();
            lines.sort(Qt::CaseInsensitive);
            source->EraseSection();
            QStringList kept;
            for (const QString& line : lines) {
                const QString key = KeyOf(line);
                // Only the first part of the key is checked, so "Frame1.Button1.Caption" stays as
                // long as Frame1 exists. A key without a dot belongs to the form itself.
                const QString component = key.contains(QLatin1Char('.')) ? key.section(QLatin1Char('.'), 0, 0)
                                                                         : form->objectName();
                if (IsExcluded(component))
                    continue;
                if (!key.contains(QLatin1Char('.')) || FindOwned(form, component))
                    kept << line;
            }
            source->SetSection(section);
            source->WriteSection(kept);
        }
    } catch (...) {
        // Goes back to the previous language after a failure too, before the error is passed on.
        restore();
        throw;
    }
    restore();
}

} // namespace orvex
