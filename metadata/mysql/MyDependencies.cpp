/*
 * Turns the names that a stored object's creation text refers to into dependency records. The
 * statement analyser returns them as parallel lists of names, kinds and qualifiers, and each one
 * is looked up in the database to settle its object type. A name without a qualifier belongs to
 * the item's own database. What that database does not know is dropped, unless its qualifier
 * points to another one.
 */
#include "metadata/mysql/MyDependencies.h"

#include "framework/NamedStrings.h"
#include "metadata/mysql/MyStatementAnalyser.h"

#include <algorithm>

namespace orvex {

namespace {

// Changes A to Z and nothing else, so the bytes of non-ASCII names pass through whole.
std::string AsciiLower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

} // namespace

void CollectMyDependencies(TMyDepList* target, IMyDependentItem& item, const IMyDependencyDatabase& database,
    std::uint8_t excludedType)
{
    if (!target)
        return;
    const bool windows = database.IsWindowsServer();
    const std::string text = item.GetCreateSQL();
    const std::unique_ptr<TSqlParserCtx> ctx = AnalyseStatement(text, windows);
    const std::string databaseName = database.Name();
    const std::string itemName = item.Name();
    if (!ctx->ErrorText.empty()) {
        // One note for an item name is enough, so collecting again into the same list does not
        // repeat it.
        const bool noted = std::any_of(target->begin(), target->end(), [&](const auto& dep) {
            return dep->ObjectType == kMyObjUnread && dep->ObjectName == itemName;
        });
        if (!noted) {
            auto dep = std::make_unique<TMyDepInfo>();
            dep->ObjectType = kMyObjUnread;
            dep->ObjectName = itemName;
            dep->DatabaseName = databaseName;
            // ErrorPos counts from 1. A position of 0 is held at the start of the text, and one
            // past the end gives an empty excerpt.
            const std::size_t at = static_cast<std::size_t>(std::max(ctx->ErrorPos - 1, 0));
            const std::string near = at < text.size() ? text.substr(at, static_cast<std::size_t>(std::max(ctx->ErrorLen, 0)))
                                                      : std::string();
            dep->Note = FormatNamedString("SMySQLDependenciesUnread",
                                          "The definition of %s could not be analysed (%s at position %d near '%s'); "
                                          "what it uses may be missing from this list.",
                                          itemName, ctx->ErrorText, ctx->ErrorPos, near);
            target->push_back(std::move(dep));
        }
    }
    // The three Ref lists are read with the same index, so they must be of equal length.
    for (std::size_t i = 0; i < ctx->RefNames.size(); ++i) {
        const TMyRefKind kind = ctx->RefKinds[i];
        auto dep = std::make_unique<TMyDepInfo>();
        dep->ObjectName = ctx->RefNames[i];
        // Routine names keep their case here; the server setting concerns tables.
        if (database.LowerCaseTableNames() && kind == TMyRefKind::Table)
            dep->ObjectName = AsciiLower(dep->ObjectName);
        dep->DatabaseName = ctx->RefQualifiers[i].empty() ? databaseName : ctx->RefQualifiers[i];
        // Database names are compared without case on a Windows server and exactly elsewhere.
        const bool inThisDatabase = windows ? AsciiLower(dep->DatabaseName) == AsciiLower(databaseName)
                                            : dep->DatabaseName == databaseName;
        bool retain = false;
        switch (kind) {
        case TMyRefKind::Procedure:
            dep->ObjectType = kMyObjProcedure;
            // A procedure of another database cannot be checked in this catalog, so it is kept
            // unchecked.
            retain = !inThisDatabase || database.HasProcedureLowerCase(dep->ObjectName);
            break;
        case TMyRefKind::Function:
            dep->ObjectType = kMyObjFunction;
            retain = !inThisDatabase || database.HasFunctionLowerCase(dep->ObjectName);
            break;
        case TMyRefKind::RoutineCall:
            // The text does not tell which kind is called, so functions are tried first and
            // procedures second. A name found as neither is kept for another database, with its
            // type left at kMyObjUnplaced.
            if (database.HasFunctionLowerCase(dep->ObjectName)) {
                dep->ObjectType = kMyObjFunction;
                retain = true;
            } else if (database.HasProcedureLowerCase(dep->ObjectName)) {
                dep->ObjectType = kMyObjProcedure;
                retain = true;
            } else {
                retain = !inThisDatabase;
            }
            break;
        case TMyRefKind::Table: {
            const bool view = database.HasView(dep->ObjectName, windows);
            const bool table = database.HasTable(dep->ObjectName, windows);
            // A table takes precedence when both lookups succeed. With neither, a name from
            // another database stays kMyObjUnplaced.
            if (table)
                dep->ObjectType = kMyObjTable;
            else if (view)
                dep->ObjectType = kMyObjView;
            retain = view || table || !inThisDatabase;
            break;
        }
        }
        if (!retain)
            continue;
        if (excludedType != kMyObjNone && dep->ObjectType == excludedType)
            continue;
        if (dep->ObjectName == itemName)
            continue;
        target->push_back(std::move(dep));
    }
}

} // namespace orvex
