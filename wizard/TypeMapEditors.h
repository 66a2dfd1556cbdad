#pragma once
// The editors of the destination structure: one entry of the data-type map, a converted table's
// name and owner, and a converted column, on the SQL Server model of the destination.
#include "framework/ui/BaseForms.h"

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace orvex {

class TCoreDatabase;
class TCoreFieldMap;
class TMSDatabase;
class TMSField;
class TMSTable;

class TfmEditDataTypeMap : public TfmBaseDialog {
    Q_OBJECT
public:
    explicit TfmEditDataTypeMap(QWidget* parent = nullptr);

    QLabel *laSourceType, *laDestType, *laSize, *laScale;
    QLineEdit* edSourceType;
    QComboBox* cbDestType;
    QCheckBox *cbSpecificSize, *cbMaxSize, *cbSpecificScale;
    QSpinBox *seSize, *seScale;

    virtual void LoadTypeMap(TCoreFieldMap& map);
    virtual void SaveTypeMap(TCoreFieldMap& map);
    virtual void FillDestinationTypes(TCoreDatabase* destination) { (void)destination; }

protected:
    bool alDialogUpdate() override;
    void SpecificSizeChanged();
    void SpecificScaleChanged();
    virtual void DestTypeChanged() {}
};

class TfmMsEditDataTypeMap : public TfmEditDataTypeMap {
    Q_OBJECT
public:
    explicit TfmMsEditDataTypeMap(QWidget* parent = nullptr);
    void LoadTypeMap(TCoreFieldMap& map) override;
    void SaveTypeMap(TCoreFieldMap& map) override;
    // Types the destination's server supports (all when its version is unknown), sorted.
    void FillDestinationTypes(TCoreDatabase* destination) override;

protected:
    void DestTypeChanged() override;
};

using TEditDataTypeMapClass = std::function<std::unique_ptr<TfmEditDataTypeMap>()>;

// Edits the entry in a dialog of the class; answers whether OK saved it.
bool EditTypeMap(const TEditDataTypeMapClass& formClass, TCoreFieldMap& map, TCoreDatabase* destination);

class TEditTableFrame : public TBaseFrame {
    Q_OBJECT
public:
    explicit TEditTableFrame(QWidget* parent = nullptr);
    QLabel *laTable, *laOwner;
    QLineEdit* edTable;
    QComboBox* cbOwner;

    void Setup(TMSDatabase& database, TMSTable& table, int fallbackVersion);
    void Save(TMSTable& table) const;

private:
    TMSDatabase* FDatabase = nullptr;
};

class TfmEditTable : public TfmBaseDialog {
    Q_OBJECT
public:
    TfmEditTable(TMSDatabase& database, TMSTable& table, int fallbackVersion, QWidget* parent = nullptr);
    TEditTableFrame* Frame() const { return FFrame; }

protected:
    bool alDialogUpdate() override;
    void showEvent(QShowEvent* event) override;

private:
    void OkClicked();
    TMSDatabase& FDatabase;
    TMSTable& FTable;
    TEditTableFrame* FFrame;
};

// A line edit that limits typing to a length but keeps a longer text the program puts in.
class TLimitedLineEdit;

class TEditColumnFrame : public TBaseFrame {
    Q_OBJECT
public:
    explicit TEditColumnFrame(QWidget* parent = nullptr);
    QLineEdit* edField;
    QComboBox *cbType, *cbCollation;
    QSpinBox *edSize, *edPrecision;
    QCheckBox *cbMax, *chNotNull, *cbRowGuid, *chAutoInc;
    QLineEdit* edDefault;
    QLabel *laField, *laType, *laSize, *laPrecision, *laDefault, *laCollation;

    void SetDatabase(TMSDatabase& database, int fallbackVersion);
    void Setup(TMSTable& table, const std::string& columnName);
    void Save(TMSField& field) const;
    bool IdentityAllowed() const { return FIdentityAllowed; }
    TMSField* Field() const { return FField; }

private:
    void TypeChanged();
    void MaxChanged();

    TMSDatabase* FDatabase = nullptr;
    TMSTable* FTable = nullptr;
    TMSField* FField = nullptr;
    std::string FOldName;
    bool FIdentityAllowed = true;
};

class TfmEditColumn : public TfmBaseDialog {
    Q_OBJECT
public:
    explicit TfmEditColumn(QWidget* parent = nullptr);
    TEditColumnFrame* Frame() const { return FFrame; }

protected:
    bool alDialogUpdate() override;
    void showEvent(QShowEvent* event) override;

private:
    void OkClicked();
    TEditColumnFrame* FFrame;
};

// Both find the table by its (possibly owner-qualified) name and end quietly when it or the
// column is missing. On OK the name becomes the object's new name.
bool EditTable(std::string& tableName, TMSDatabase& database, int fallbackVersion);
bool EditColumn(const std::string& tableName, std::string& columnName, TMSDatabase& database, int fallbackVersion);

} // namespace orvex
