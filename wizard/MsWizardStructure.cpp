// The SQL Server answers of the wizard's structure and script pages: type texts, descriptions,
// the default owner or schema, the editors and the execution of script statements.
#include "wizard/MsWizard.h"

#include "engine/MsDBConvertor.h"
#include "engine/MsSqlDatabase.h"
#include "framework/NamedStrings.h"
#include "framework/ui/UiText.h"
#include "metadata/MetaObject.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsForeignKeys.h"
#include "metadata/mssql/MsIndexes.h"
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsTypes.h"
#include "wizard/ObjectTree.h"
#include "wizard/TypeMapEditors.h"

#include <QComboBox>
#include <QLabel>
#include <QStringList>

namespace orvex {

namespace {

// The comma goes in only once the text has content, so an empty list gives an empty string and two
// columns a and b give "a,b".
std::string JoinKeyColumns(const TMSKeyColumnList& list)
{
    std::string text;
    for (const TMSKeyColumn& c : list)
        text += (text.empty() ? "" : ",") + c.Name;
    return text;
}

} // namespace

void TfmMsWizard::SetDestinationName(TMsSqlDatabase& destination)
{
    // The base class fills in the name first; the version is then fixed for script mode so that
    // the model agrees with what GetScriptServerVersion returns in that mode.
    TfmWizard::SetDestinationName(destination);
    if (IsScriptMode())
        destination.MsDatabase().ServerVersion = kMsScriptServerVersion;
}

void TfmMsWizard::ApplyConvertorOptions(TCoreDBConvertor& convertor)
{
    // A convertor of another class is left untouched. Index 0 is the "<Default>" entry that both
    // fill routines put first, and -1 means no entry, so either one leaves Owner empty.
    if (auto* ms = dynamic_cast<TMsDBConvertor*>(&convertor))
        ms->GetOptions().Owner = cbDefaultOwner->currentIndex() > 0 ? cbDefaultOwner->currentText().toStdString() : std::string();
}

void TfmMsWizard::FillDefaultSchemasOnline()
{
    // The box is emptied before the connection is tested, so without a connected model it stays
    // empty instead of showing names from an earlier server.
    cbDefaultOwner->setEditable(false);
    cbDefaultOwner->clear();
    TMsSqlDatabase* model = ModelDestination();
    if (!model || !model->GetConnected())
        return;
    TMSDatabase& database = model->MsDatabase();
    // One flag chooses both the caption and the collection, so a server with schemas lists schemas
    // under "Default schema" and one without them lists users under "Default owner".
    const bool schemas = MsSupportsSchemas(database.GetServerVersion());
    laDefaultOwner->setText(Q(schemas ? GetNamedString("sDefaultSchema", "Default schema")
                                      : GetNamedString("sDefaultOwner", "Default owner")));
    if (TRefreshableMetaCollection* list = database.GetCollection(schemas ? mckSchemas : mckUsers)) {
        list->Refresh();
        for (const std::string& name : FillQualifiedNameList(*list))
            cbDefaultOwner->addItem(Q(name));
    }
    // The names were added first, and inserting above them shifts the current entry down by one;
    // the index is therefore set back to 0 explicitly.
    cbDefaultOwner->insertItem(0, Q(GetNamedString("sDefaultOwnerSchema", "<Default>")));
    cbDefaultOwner->setCurrentIndex(0);
}

void TfmMsWizard::FillDefaultSchemasScript()
{
    // The text is read before clear() wipes it, so a choice made earlier survives the refill.
    const QString text = cbDefaultOwner->currentText();
    cbDefaultOwner->setEditable(true);
    cbDefaultOwner->clear();
    cbDefaultOwner->addItems({Q(GetNamedString("sDefaultOwnerSchema", "<Default>")), "dbo"});
    // Because the box was made editable above, setCurrentText also accepts a name that is not
    // among the two entries.
    if (text.isEmpty())
        cbDefaultOwner->setCurrentIndex(0);
    else
        cbDefaultOwner->setCurrentText(text);
}

std::string TfmMsWizard::GetMappedTypeText(const TCoreFieldMap& map) const
{
    // A field map of another class has no SQL Server type to show and gives an empty text.
    const auto* ms = dynamic_cast<const TMsFieldMap*>(&map);
    if (!ms)
        return {};
    std::string text = MsFieldTypeToStr(ms->MsFieldType, ms->UserType, false, false);
    // For a type with length and scale, Size 10 and Precision 2 give "(10,2)", while Precision 0
    // gives "(10)". A Size of zero or less adds nothing.
    if (MsFieldTypeHasLength(ms->MsFieldType) && ms->Size > 0) {
        if (MsFieldTypeHasScale(ms->MsFieldType) && ms->Precision > 0)
            text += FormatText("(%d,%d)", ms->Size, ms->Precision);
        else
            text += FormatText("(%d)", ms->Size);
    }
    return text;
}

void TfmMsWizard::FillDestinationTypes(QStringList& list) const
{
    // The names are appended in enum order starting at msftBigInt, so the loop relies on the
    // values up to MsFieldTypeCount having no gaps.
    for (int t = msftBigInt; t < MsFieldTypeCount; ++t)
        list << Q(MsFieldTypeToStr(TMSFieldType(t), {}, false, false));
}

// Tries the item as a column, an index and a foreign key in turn, and returns an empty text when
// none of the casts fits. A nullable column gets no mark; only NOT NULL and a non-empty default
// are added after the type.
std::string TfmMsWizard::GetObjectDescription(TMetaNamedItem* item) const
{
    if (auto* field = dynamic_cast<TMSField*>(item)) {
        std::string text = MsFieldTypeDeclaration(field->GetFieldType(), field->GetUserType(), field->GetSize(),
                                                  field->GetPrecision(), false, false);
        if (field->GetIsNotNull())
            text += " NOT NULL";
        if (!field->GetDefaultValue().empty())
            text += " DEFAULT " + field->GetDefaultValue();
        return text;
    }
    if (auto* index = dynamic_cast<TMSIndex*>(item)) {
        // Primary is tested first, so an index that is both primary and unique reads as PRIMARY.
        std::string text = index->GetPrimary() ? "PRIMARY " : index->GetUnique() ? "UNIQUE " : "";
        std::string parts;
        for (int i = 0; i < index->Parts().Count(); ++i)
            parts += (i ? "," : "") + index->Parts().GetItem(i)->GetFieldName();
        return text + " (" + parts + ")";
    }
    if (auto* key = dynamic_cast<TMSForeignKey*>(item)) {
        std::string text = "(" + JoinKeyColumns(key->GetTableFields()) + ") ref table " +
                           MakeOwnerQualifiedName(key->GetForeignTable(), key->GetForeignTableOwner());
        // The bracketed list of referenced columns is left out when the key holds none, so no
        // empty pair of brackets appears.
        if (!key->GetForeignTableFields().empty())
            text += " (" + JoinKeyColumns(key->GetForeignTableFields()) + ")";
        return text;
    }
    return {};
}

std::function<std::unique_ptr<TfmEditDataTypeMap>()> TfmMsWizard::GetTypeMapEditorClass() const
{
    // A factory is returned rather than an editor: each call builds a new one, and the caller owns
    // it through the unique_ptr.
    return [] { return std::make_unique<TfmMsEditDataTypeMap>(); };
}

int TfmMsWizard::GetScriptServerVersion() const
{
    // In script mode the constant is returned without touching the model; otherwise
    // ModelDestination() must not be null, as it is dereferenced here.
    return IsScriptMode() ? kMsScriptServerVersion : ModelDestination()->MsDatabase().GetServerVersion();
}

bool TfmMsWizard::EditColumn(const std::string& tableName, std::string& columnName)
{
    // The editor writes its result into columnName, so the old name has to be copied first for the
    // comparison after it returns.
    const std::string oldName = columnName;
    TMSDatabase& database = ModelDestination()->MsDatabase();
    if (!orvex::EditColumn(tableName, columnName, database, 0))
        return false;
    // The references need updating only after a real rename. tableName may carry an owner, so it
    // is split into the two parts the convertor takes.
    if (columnName != oldName)
        TMsDBConvertor::RenameColumnReferences(database, ExtractOwnerPart(tableName), ExtractNamePart(tableName),
                                               columnName, oldName);
    return true;
}

// Edits a table and, when its name or owner changed, has the convertor update the references to
// it. Returns false when the editor reports no change accepted, and tableName is then not replaced
// by the qualified name.
bool TfmMsWizard::EditTable(std::string& tableName)
{
    const std::string oldName = tableName;
    TMSDatabase& database = ModelDestination()->MsDatabase();
    auto* tables = dynamic_cast<TMSTables*>(database.GetCollection(mckTables));
    TMSTable* table = tables ? tables->FindByName(tableName) : nullptr;
    // Owner and name are copied before the edit because the editor may change this same table
    // object. When no table is found, they come from splitting the text.
    const std::string oldOwner = table ? table->GetOwner() : ExtractOwnerPart(oldName);
    const std::string oldBare = table ? table->GetName() : ExtractNamePart(oldName);
    if (!orvex::EditTable(tableName, database, 0))
        return false;
    // The table pointer is read again after the edit, so the editor must keep that object alive. A
    // change of owner alone is enough to start the update.
    if (table && (table->GetName() != oldBare || table->GetOwner() != oldOwner))
        TMsDBConvertor::RenameTableReferences(database, oldOwner, oldBare, table->GetOwner(), table->GetName());
    // The caller gets the qualified name the table has now, or whatever the editor left in
    // tableName when there was no table object.
    tableName = table ? table->GetQualifiedName() : tableName;
    return true;
}

std::string TfmMsWizard::GetDestinationPropertyText(TMetaNamedItem* item, int kind, int index) const
{
    std::string text = TfmWizard::GetDestinationPropertyText(item, kind, index);
    // The base class answers first, and a text from it wins. The casts below are reached only for
    // a non-null item on which it had nothing to say.
    if (!text.empty() || !item)
        return text;
    if (auto* field = dynamic_cast<TMSField*>(item)) {
        switch (kind) {
        case pkDataType:
            return MsFieldTypeDeclaration(field->GetFieldType(), field->GetUserType(), field->GetSize(),
                                          field->GetPrecision(), false, false);
        case pkNotNull: return YesNoText(field->GetIsNotNull());
        // A column that is not numeric gets a blank instead of "No", since identity does not apply
        // to it; the collation of a column without characters is blanked in the same way.
        case pkAutoinc: return IsMsNumericType(field->GetFieldType()) ? YesNoText(field->GetIsIdentity()) : std::string();
        case pkDefault: return field->GetDefaultValue();
        case pkCollation: return IsMsCharacterType(field->GetFieldType()) ? field->GetCollation() : std::string();
        default: return {};
        }
    }
    if (auto* idx = dynamic_cast<TMSIndex*>(item)) {
        switch (kind) {
        case pkPrimary: return YesNoText(idx->GetPrimary());
        case pkUnique: return YesNoText(idx->GetUnique());
        case pkIndexField:
            // The index counts from 0, and one outside the parts gives a blank rather than an
            // error.
            return index >= 0 && index < idx->Parts().Count() ? idx->Parts().GetItem(index)->GetFieldName() : std::string();
        default: return {};
        }
    }
    if (auto* key = dynamic_cast<TMSForeignKey*>(item)) {
        // Shared by both column lists of the key. They are checked separately, so where one list
        // is shorter its missing position reads as blank.
        auto at = [index](const TMSKeyColumnList& list) {
            return index >= 0 && index < int(list.size()) ? list[std::size_t(index)].Name : std::string();
        };
        switch (kind) {
        case pkKeyField: return at(key->GetTableFields());
        case pkRefField: return at(key->GetForeignTableFields());
        // The table name stands alone here, without the owner that GetObjectDescription adds.
        case pkRefTable: return key->GetForeignTable();
        case pkOnDelete: return MsFKActionToStr(key->GetDeleteAction());
        case pkOnUpdate: return MsFKActionToStr(key->GetUpdateAction());
        default: return {};
        }
    }
    return {};
}

void TfmMsWizard::ExecuteStatement(const std::string& text)
{
    // An empty statement never reaches the server; for any other text the destination model must
    // exist.
    if (text.empty())
        return;
    ModelDestination()->Execute(text);
}

} // namespace orvex
