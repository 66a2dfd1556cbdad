#pragma once
// Published-property storage in the stored-file XML dialect (framework/XMLWriter.h): the
// format of the options file, project files, detailed logs and the scheduler's records.
//
// A document class derives from TXMLStorage and publishes its content (StoreSelf); any other
// object is stored by a plain TXMLStorage with StoreSelf false and StoredObject set.
#include "framework/CommonStorage.h"
#include "framework/XMLWriter.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace orvex {

ORVEX_EXCEPTION(EFOpenError, Exception);
ORVEX_EXCEPTION(EFCreateError, Exception);

// Floats in files: 15 significant digits, "." as separator, exponent as "1E20" / "1.5E-7".
std::string FloatToXMLText(double value);

class TXMLStorage : public TBaseStorage {
    ORVEX_PERSISTENT(TXMLStorage, TBaseStorage)
    TXMLStorage() = default;

    bool Indent = true;

    // A missing or unreadable file raises EFOpenError; reader errors propagate before any
    // property is read.
    void LoadFromFile(const std::string& fileName);
    virtual void LoadFromStream(std::istream& stream);
    // Creates missing folders; the document is written to a temporary file beside the target
    // and renamed over it, so a failed save leaves the previous file as it was.
    void SaveToFile(const std::string& fileName);
    virtual void SaveToStream(std::ostream& stream);

    // Elements of the last document loaded that no property read: unknown names, items past a
    // gap in their numbering, and every element but the last of a name repeated in one section
    // (a lookup finds the last). Only the outermost unread element of a branch is listed.
    struct TUnreadElement {
        std::string Name;
        int Line = 0;
        int RepeatedLine = 0; // the line of the later element of the same name that was read; 0 if none
    };
    const std::vector<TUnreadElement>& UnreadElements() const { return FUnread; }

protected:
    // After the document is parsed, before properties are read.
    virtual void AfterParse(TXMLReader& /*reader*/) {}
    // After the properties are read, while the document's tree is still there.
    virtual void AfterLoad(TXMLReader& /*reader*/) {}
    // The line of the element of the section being read, 0 when unknown.
    int SectionLine() const;

    void BeginWriteSection(const std::string& name) override;
    void EndWriteSection(const std::string& name) override;
    bool BeginReadSection(const std::string& name) override;
    void EndReadSection(const std::string& name) override;
    void WriteInteger(const std::string& name, std::int64_t value) override;
    void WriteFloat(const std::string& name, double value) override;
    void WriteString(const std::string& name, const std::string& value) override;
    bool ReadInteger(const std::string& name, std::int64_t& value) override;
    bool ReadFloat(const std::string& name, double& value) override;
    bool ReadString(const std::string& name, std::string& value) override;
    int ValueLine(const std::string& name) const override;

private:
    TXMLWriter& Writer();
    TXMLReader& Reader();
    TXMLWriter* FWriter = nullptr; // only during SaveToStream
    TXMLReader* FReader = nullptr; // only during LoadFromStream
    std::vector<TUnreadElement> FUnread;
};

} // namespace orvex
