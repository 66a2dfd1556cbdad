#pragma once
// Form localiser: a language source knows the language files (INI files of encoded values, one
// section per form) and which language is active; the localiser on each form writes the form's
// texts into the active file on request, replaces them from it when a language becomes active,
// and restores the designed texts when the source returns to no language. Components are the
// form's named QObjects; "Caption" and "Hint" stand for a widget's text and tool tip.
#include "platform/base/Exception.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWidget;

namespace orvex {

ORVEX_EXCEPTION(EQLocalError, Exception);

// "text" -> "\"text\"", a quote inside doubled, characters below 32 as #code outside the quotes.
QString EncodeLanguageValue(const QString& text);
QString DecodeLanguageValue(const QString& value);
// A string list as one comma text (items with blanks, commas or quotes are quoted) and back.
QString ToCommaText(const QStringList& items);
QStringList FromCommaText(const QString& text);

// Character-set names of the language files and their codes.
int CharSetFromName(const QString& name);   // unknown -> DEFAULT_CHARSET (1)
QString CharSetToName(int code);            // unknown -> "DEFAULT_CHARSET"

// An INI file held in memory; every change is written back whole at once, through a
// temporary file renamed over the old one so that a crash never leaves half a file.
class TQLanguageFile {
public:
    explicit TQLanguageFile(QString fileName);
    const QString& FileName() const { return FFileName; }
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    // "key=value" lines of the section, values as stored (encoded).
    QStringList ReadSectionValues(const QString& section) const;
    void EraseSection(const QString& section);
    void Clear();
    QStringList Sections() const;

private:
    struct TSection {
        QString Name;
        std::vector<std::pair<QString, QString>> Values;
    };
    TSection* Find(const QString& section);
    const TSection* Find(const QString& section) const;
    void Flush() const;
    QString FFileName;
    std::vector<TSection> FSections;
};

class TQCustomLanguageSource;

class TQLanguageSettings {
public:
    explicit TQLanguageSettings(TQCustomLanguageSource* source);
    QString LanguageName() const;
    void SetLanguageName(const QString& name);
    int BiDiMode() const; // 0 left to right, 1..3 right to left
    void SetBiDiMode(int mode);
    int FontCharSet() const;
    void SetFontCharSet(int code);

private:
    TQCustomLanguageSource* FSource;
    QString FLanguageName;
    int FBiDiMode = 0;
    int FFontCharSet = 1;
};

class TQCustomLocalizer;

class TQCustomLanguageSource : public QObject {
    Q_OBJECT
public:
    explicit TQCustomLanguageSource(QObject* owner = nullptr);
    ~TQCustomLanguageSource() override;

    const QStringList& Languages() const { return FLanguages; }
    int ActiveLanguage() const { return FActiveLanguage; }
    TQLanguageSettings& ActiveSettings() { return *FSettings; }
    const QString& OriginalName() const { return FOriginalName; }
    void SetOriginalName(const QString& name) { FOriginalName = name; }
    // The file part of a Languages line; empty for -1.
    QString GetLanguageFile(int index) const;
    QString Section() const { return GetSection(); }

    std::function<void(TQCustomLanguageSource&, int index, bool& allow)> OnLanguageChanging;
    std::function<void(TQCustomLanguageSource&)> OnLanguageChanged;

    virtual void LanguageChanging(int index, bool& allow);
    virtual void LanguageChanged();
    virtual void OpenLanguage() {}
    virtual void CloseLanguage() {}
    virtual QString GetSection() const { return FSection; }
    virtual bool IsReadOnly() const { return true; }
    virtual void SetSection(const QString& name) { FSection = name; }
    virtual QString ReadValue(const QString& key, const QString& def) const;
    virtual void WriteValue(const QString& key, const QString& text);
    virtual QStringList ReadSection() const; // "key=encoded value" lines
    virtual void WriteSection(const QStringList& lines);
    virtual void EraseSection();
    virtual void ClearAll();
    bool IsActive() const { return FActiveLanguage >= 0 && FActiveLanguage < FLanguages.size(); }

    void RegisterLocalizer(TQCustomLocalizer* localizer);
    void UnregisterLocalizer(TQCustomLocalizer* localizer);
    const std::vector<TQCustomLocalizer*>& Localizers() const { return FLocalizers; }

protected:
    void CheckWritable() const;
    void CheckIndex(int index) const;
    QStringList FLanguages;
    int FActiveLanguage = -1;
    std::unique_ptr<TQLanguageSettings> FSettings;
    QString FOriginalName = "Original";
    QString FSection;
    std::vector<TQCustomLocalizer*> FLocalizers;
};

class TQFileLanguageSource : public TQCustomLanguageSource {
    Q_OBJECT
public:
    using TQCustomLanguageSource::TQCustomLanguageSource;
    QString DefaultFileExt() const { return FDefaultFileExt; }
    void SetDefaultFileExt(const QString& ext) { FDefaultFileExt = ext; }

protected:
    QString FDefaultFileExt = "lng";
};

class TQLanguageSource : public TQFileLanguageSource {
    Q_OBJECT
public:
    explicit TQLanguageSource(QObject* owner = nullptr);
    ~TQLanguageSource() override;

    void SetActiveLanguage(int index);
    void SetLanguages(const QStringList& lines);
    bool SortSections() const { return FSortSections; }
    void SetSortSections(bool value) { FSortSections = value; }
    // While the owner is being loaded an index is only remembered; EndLoading applies it.
    void BeginLoading() { FLoading = true; }
    void EndLoading();
    TQLanguageFile* LanguageFile() const { return FFile.get(); }

    bool IsReadOnly() const override { return false; }
    void OpenLanguage() override;
    void CloseLanguage() override;
    QString ReadValue(const QString& key, const QString& def) const override;
    void WriteValue(const QString& key, const QString& text) override;
    QStringList ReadSection() const override;
    void WriteSection(const QStringList& lines) override;
    void EraseSection() override;
    void ClearAll() override;

private:
    std::unique_ptr<TQLanguageFile> FFile;
    bool FSortSections = false;
    bool FLoading = false;
    int FPendingIndex = -1;
};

class TQCustomLocalizer : public QObject {
    Q_OBJECT
public:
    explicit TQCustomLocalizer(QObject* owner);
    ~TQCustomLocalizer() override;

    TQCustomLanguageSource* Source() const { return FSource; }
    void SetSource(TQCustomLanguageSource* source);
    bool ClearBeforeSave = false;
    std::function<void(TQCustomLocalizer&, int index, bool& allow)> OnLanguageChanging;
    std::function<void(TQCustomLocalizer&)> OnLanguageChanged;

    virtual void Localize() = 0;
    virtual void Save();
    virtual void LanguageChanging(int index, bool& allow);
    virtual void LanguageChanged();
    virtual void CleanLanguageFiles(QWidget* form) = 0;

protected:
    virtual void SaveSection(const QString& section) = 0;
    QPointer<TQCustomLanguageSource> FSource;
    QMetaObject::Connection FSourceGone;
    bool FDestroying = false;
};

enum TQSaveOption : std::uint8_t { soSaveEmpty = 1, soIgnoreDependencyIfEmpty = 2, soIncludeFrames = 4 };

class TQFormLocalizer : public TQCustomLocalizer {
    Q_OBJECT
public:
    // Raises EQLocalError without an owner or when the owner already holds a localiser.
    explicit TQFormLocalizer(QWidget* owner);
    ~TQFormLocalizer() override;

    QWidget* Form() const { return FForm; }
    const QStringList& PropNames() const { return FPropNames; }
    void SetPropNames(const QStringList& names);
    QStringList Originals;
    QStringList Dependencies;
    QStringList Excluded;
    unsigned SaveOptions = 0;

    using TPropertyAsk = std::function<void(TQFormLocalizer&, QObject*, const QString& prop, QString& value, bool& allow)>;
    using TPropertyDone = std::function<void(TQFormLocalizer&, QObject*, const QString& prop, const QString& value)>;
    TPropertyAsk OnPropertyLocalizing, OnPropertySaving;
    TPropertyDone OnPropertyLocalized, OnPropertySaved;
    std::function<void(TQFormLocalizer&, QString& section)> OnBeforeLocalize;

    void Localize() override;
    void LanguageChanging(int index, bool& allow) override;
    void LanguageChanged() override;
    void CleanLanguageFiles(QWidget* form) override;

    void SaveOriginals();
    void RestoreOriginals();
    void ApplyOriginals(const QStringList& names, bool forget);
    // The key of a property: the name alone on the form, else the owner path, a dot, the name.
    QString GetPropertyKey(QObject* holder, const QString& prop) const;
    // The object a key addresses and the property part, or null.
    QObject* FindTarget(const QString& key, QString* prop) const;

    static bool GetPropertyText(QObject* object, const QString& prop, QString& text);
    static void SetPropertyText(QObject* object, const QString& prop, const QString& text, bool saveEmpty);

protected:
    virtual void DoPropertyLocalizing(QObject* object, const QString& prop, QString& value, bool& allow);
    virtual void DoPropertyLocalized(QObject* object, const QString& prop, const QString& value);
    virtual void DoPropertySaving(QObject* object, const QString& prop, QString& value, bool& allow);
    virtual void DoPropertySaved(QObject* object, const QString& prop, const QString& value);
    virtual void LocalizeSection(const QString& section);
    void SaveSection(const QString& section) override;

private:
    enum class TCollect { Record, Save };
    void CollectTexts(QObject* component, const QStringList& names, TCollect mode, const QString& section);
    void WalkComponents(const QStringList& names, TCollect mode, const QString& section);
    void ApplyLanguageSettings(int bidi);
    bool IsExcluded(const QString& path) const;
    QObject* OwnerOf(QObject* object) const;
    std::vector<QObject*> OwnedComponents(QObject* container) const;
    QObject* FindOwned(QObject* container, const QString& name) const;
    bool ResolveDependency(QObject* component, const QString& prop, QObject*& holder, QString& holderProp) const;
    QWidget* FForm;
    QStringList FPropNames{"Caption", "Hint"};
};

} // namespace orvex
