/*
 * Turns a loaded migration project into a readable summary and supplies the objects that generic
 * project dialogs work with. A caller creates an empty project from a factory, loads it, then
 * hands it with a writer to a descriptor from the same factory. Text leaves only through the
 * writer, in a fixed order: connection, destination, tables, log file. Projects travel as
 * TXMLStorage, so the summary and the completeness check both first test for a TProjectInfo.
 */
#include "wizard/ProjectDescriptor.h"

#include "engine/ProjectInfo.h"
#include "framework/NamedStrings.h"
#include "metadata/PasswordCoding.h"

namespace orvex {

void TMigrateProjectDescriptor::Describe(const TXMLStorage& storage, ISummaryWriter& writer)
{
    const auto* project = dynamic_cast<const TProjectInfo*>(&storage);
    // A storage of another type leaves the writer untouched: the summary is empty and no error is
    // raised.
    if (!project)
        return;
    const auto& source = project->SourceDatabase();
    std::string kind;
    switch (source.GetConnectionKind()) {
    case sckODBC:
    case sckODBCFileDSN: kind = GetNamedString("sODBCDriver", "ODBC Driver"); break;
    case sckOLEDB: kind = GetNamedString("sOLEDBProvider", "OLE DB Provider"); break;
    case sckMSAccess: kind = GetNamedString("sMSAccessDirect", "Direct connection to an MS Access database"); break;
    default: break;
    }
    writer.AddTitle(FormatNamedString("sSummaryConnectionType", "Connection type: %s", kind));
    // The summary is shown on screen: a connection string's passwords, at any depth, are masked.
    writer.AddLine(FormatNamedString("sSummaryDatabase", "Database: %s", MaskConnectionStringPasswords(source.DBName)));
    // A project saved on the script road keeps no destination (and no script file: the file is
    // chosen again when it is opened); it is described as what it is, not by the host the
    // destination page happened to show.
    if (project->ScriptMode || !project->HasDestination()) {
        writer.AddTitle(GetNamedString("sSummarySQLScript", "Destination: SQL Script"));
        if (!project->ScriptTarget().FileName.empty())
            writer.AddLine(FormatNamedString("sSummarySQLScriptFile", "File Name: %s", project->ScriptTarget().FileName));
    } else {
        const auto& dest = project->DestinationDatabase();
        writer.AddTitle(GetNamedString("sSummaryDestDatabase", "Destination database"));
        writer.AddLine(FormatNamedString("sSummaryHost", "Host: %s", dest.Host));
        if (!dest.Port.empty())
            writer.AddLine(FormatNamedString("sSummaryPort", "Port: %s", dest.Port));
        writer.AddLine(FormatNamedString("sSummaryDatabase", "Database: %s", dest.DBName));
    }
    writer.AddTitle(GetNamedString("sSummaryTables", "Tables:"));
    const auto& tables = project->ImportTableList();
    for (int i = 0; i < tables.Count(); ++i) {
        const TImportTable& table = tables.GetItem(i);
        // Tables not marked for import are left out, so the "Tables:" title can stand without
        // lines below it.
        if (!table.Imported)
            continue;
        // With keys ID and CODE a line reads "T1 <- S1 (mode, Key fields: ID, CODE)"; for
        // dimInsertAll the key part is skipped and it reads "T1 <- S1 (mode)". The closing bracket
        // is added at the end for both.
        std::string line = table.DestTable + " <- " + table.SourceTable + " (" + GetDataImportModeText(table.DataImportMode);
        if (table.DataImportMode != dimInsertAll) {
            std::string keys;
            for (int f = 0; f < table.Fields.Count(); ++f)
                if (table.Fields.GetItem(f).KeyField)
                    keys += (keys.empty() ? "" : ", ") + table.Fields.GetItem(f).DestField;
            line += ", " + (keys.empty() ? GetNamedString("sSummaryKeyFieldsNotDefined", "Key fields are not defined")
                                         : FormatNamedString("sSummaryKeyFields", "Key fields: %s", keys));
        }
        writer.AddLine(line + ")");
    }
    if (project->DataOptions().UseSQLLogFile)
        writer.AddLine(FormatNamedString("sSummaryLogFile", "SQL Log File: %s", project->DataOptions().SQLLogFileName));
}

std::unique_ptr<TXMLStorage> TMigrateClassFactory::CreateProject() const { return std::make_unique<TProjectInfo>(); }

std::unique_ptr<TBaseProjectDescriptor> TMigrateClassFactory::CreateProjectDescriptor() const
{
    return std::make_unique<TMigrateProjectDescriptor>();
}

bool TMigrateClassFactory::IsProjectComplete(const TXMLStorage& project) const
{
    // The pointer form of the cast gives null for a foreign type, where the reference form would
    // throw; such a project counts as incomplete.
    const auto* info = dynamic_cast<const TProjectInfo*>(&project);
    return info && info->IsComplete();
}

// The descriptor and the completeness check are inherited and cast to TProjectInfo, so a project
// class without that base would get an empty summary and count as incomplete.
std::unique_ptr<TXMLStorage> TMSMigrateClassFactory::CreateProject() const { return std::make_unique<TMsProjectInfo>(); }

} // namespace orvex
