/*
 * Turns the FROM part of a statement tree, and the columns bound to it, into SQL text, and looks
 * after the links between these nodes when they are copied, unbound or removed. A group writes its
 * sources in order, with the join kind before a source and its ON condition after it. A column
 * asks its bound source for the prefix and then adds its own name. The group owns its sources,
 * while a column holds a plain pointer, so a source must be announced through SourceRemoved before
 * that pointer goes stale.
 */
#include "querybuilder/core/FromSources.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <algorithm>

namespace orvex {

// The second argument repeats the direct base from the header, so the two must change together.
// TSQLJoinKindOuter uses the abstract form because Side() is pure virtual.
AST_CLASS_DEF(TSQLObjectColumn, TSQLQualifiedName);
AST_ABSTRACT_CLASS_DEF(TSQLJoinKind, TastNode);
AST_CLASS_DEF(TSQLJoinKindCross, TSQLJoinKind);
AST_CLASS_DEF(TSQLJoinKindInner, TSQLJoinKind);
AST_ABSTRACT_CLASS_DEF(TSQLJoinKindOuter, TSQLJoinKind);
AST_CLASS_DEF(TSQLJoinKindLeft, TSQLJoinKindOuter);
AST_CLASS_DEF(TSQLJoinKindRight, TSQLJoinKindOuter);
AST_CLASS_DEF(TSQLJoinKindFull, TSQLJoinKindOuter);
AST_CLASS_DEF(TSQLFromQuery, TSQLFromSource);
AST_CLASS_DEF(TSQLFromFunction, TSQLFromSource);
AST_CLASS_DEF(TSQLFromBuiltInFunction, TSQLFromFunction);
AST_CLASS_DEF(TSQLFromGroup, TSQLFromSource);
AST_CLASS_DEF(TSQLFromClause, TSQLFromGroup);

namespace {

// Gives null for a node without a context. Callers test for that and treat a missing provider as
// one that asks for nothing special.
TtlBaseSyntaxProvider* ProviderOf(const TastNode& node)
{
    return node.Context() != nullptr ? node.Context()->SyntaxProvider() : nullptr;
}

// The name a bound reference is prefixed with: the source's alias, or the FROM object's name.
TSQLDatabaseObject* SourceObjectName(TSQLFromSource* source)
{
    // Functions, derived tables and groups give null here, so without an alias they add no prefix
    // in CollectIdentifiers or FixBinding.
    if (source != nullptr && source->InheritsFrom(TSQLFromObject::Class))
        return static_cast<TSQLFromObject*>(source)->Name();
    return nullptr;
}

// A requirement of the syntax wins over the mode. With parsed true and skSkipIfPossible the
// keyword is dropped, unless required is true; skPrintAlways writes it even when the text never
// had it.
bool WriteKeyword(bool parsed, TtlSkipKeywordMode mode, bool required)
{
    return (parsed && mode != TtlSkipKeywordMode::skSkipIfPossible) || required ||
           mode == TtlSkipKeywordMode::skPrintAlways;
}

} // namespace

// ---- column references

void TSQLObjectColumn::BuildPartsSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // The alternate name needs a live binding as well as the field copy. After FixBinding the copy
    // may still be there, but FSource is null and the stored parts are written.
    if (FSource != nullptr && FMetadataField != nullptr && Count() > 0 && builder.UseAltNames() &&
        !FMetadataField->AltName.empty())
        WriteAlternateName(Context(), builder, FMetadataField->AltName);
    else
        TSQLQualifiedName::BuildPartsSQL(builder, format);
}

void TSQLObjectColumn::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // An unbound column has no source to ask, so whatever qualification it has must already be
    // among its own parts.
    if (FSource == nullptr) {
        BuildNameSQL(builder, format);
    } else if (FMetadataField != nullptr && FMetadataField->IsVirtualCalculatedField() && builder.ExpandVirtualFields()) {
        // The field's expression, bound to this column's source alone and written in its place.
        std::unique_ptr<TastNode> expression(static_cast<TastNode*>(FMetadataField->ExpressionAST()->CreateClone(Context())));
        TSQLFromSource* source = FSource;
        TastNodeBase* alias = source->Alias() != nullptr ? source->Alias()->CreateClone(Context()) : nullptr;
        source->SetAlias(nullptr);
        struct TRestore {
            TSQLFromSource* Source;
            TastNodeBase* Alias;
            ~TRestore() { Source->SetAlias(std::unique_ptr<TSQLAliasObjectAlias>(static_cast<TSQLAliasObjectAlias*>(Alias))); }
        } restore{source, alias};
        expression->PrepareAndFixup({}, {source});
        expression->BuildSQL(builder, format);
    } else {
        // The result tells whether a prefix was written. An unaliased derived table returns false,
        // and the column then stands alone with no leading dot.
        if (FSource->BuildReferenceSQL(builder, format))
            builder.AddSymbol(u".");
        BuildPartsSQL(builder, format);
        FSource->BuildSuffixSQL(builder, format);
    }
    // The mark comes after whichever of the three forms was written above.
    if (OuterJoinMark)
        builder.AddSymbol(u"(+)");
}

// Lists the prefix tokens before the column's own, the order in which they are written. An alias
// hides the object name, so the two are not both collected.
void TSQLObjectColumn::CollectIdentifiers(std::vector<TastToken*>& list) const
{
    if (FSource != nullptr) {
        if (FSource->HasAlias())
            list.push_back(FSource->Alias()->Alias());
        else if (TSQLDatabaseObject* name = SourceObjectName(FSource))
            name->CollectIdentifiers(list);
    }
    TSQLQualifiedName::CollectIdentifiers(list);
}

// The source is not owned and is only forgotten here; the metadata copy goes with its unique_ptr.
TSQLObjectColumn::~TSQLObjectColumn()
{
    FSource = nullptr;
}

void TSQLObjectColumn::SetMetadataField(const TtlMetadataField* field)
{
    if (field == nullptr) {
        FMetadataField.reset();
        return;
    }
    // Passing the column's own copy back changes nothing, which keeps pointers obtained from
    // MetadataField() valid.
    if (field == FMetadataField.get())
        return;
    FMetadataField = CloneMetadataItem(*field, nullptr, Context());
}

// The binding is copied as a pointer, so the new column refers to the same source as the old one
// until it is bound again. The metadata field is cloned instead, so each column frees its own.
void TSQLObjectColumn::Assign(const TastNodeBase& source)
{
    if (&source == this)
        return;
    TSQLQualifiedName::Assign(source);
    if (source.InheritsFrom(TSQLObjectColumn::Class)) {
        const auto& column = static_cast<const TSQLObjectColumn&>(source);
        FSource = column.FSource;
        OuterJoinMark = column.OuterJoinMark;
        SetMetadataField(column.FMetadataField.get());
    }
}

// Replaces the binding with plain name parts. A column Price bound to a source with alias o gains
// the part o and becomes unbound, so later writing no longer depends on that source. A source with
// neither alias nor object name adds nothing, and just the binding is dropped.
void TSQLObjectColumn::FixBinding()
{
    if (FSource == nullptr)
        return;
    if (FSource->HasAlias()) {
        Add(FSource->Alias()->Alias()->Clone(Context()).release());
    } else if (TSQLDatabaseObject* name = SourceObjectName(FSource)) {
        for (int i = 0; i < name->Count(); ++i)
            Add(name->Items(i)->Clone(Context()).release());
        if (name->DatabaseLink() != nullptr)
            SetDatabaseLink(name->DatabaseLink()->Clone(Context()));
    }
    // Cleared last, since the steps above read the source. If it stayed set, BuildOwnSQL would
    // write the prefix from the source in addition to the parts just added.
    FSource = nullptr;
}

// Drops the binding without adding name parts, unlike FixBinding, so the column keeps just the
// parts it already had.
void TSQLObjectColumn::SourceRemoved(TSQLFromSource* source)
{
    if (FSource == source)
        FSource = nullptr;
}

// Keeps the list free of duplicates, in order of first reference, so several columns of one source
// add it once.
void TSQLObjectColumn::CollectReferencedSources(std::vector<TSQLFromSource*>& list)
{
    if (FSource != nullptr && std::find(list.begin(), list.end(), FSource) == list.end())
        list.push_back(FSource);
}

// Compares nodes and not names: two references to the same column are both listed, while visiting
// one node twice adds it once.
void TSQLObjectColumn::CollectColumnReferences(std::vector<TastNodeBase*>& list)
{
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
}

// ---- join kinds

void TSQLJoinKindCross::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddKeyword(u"Cross");
    builder.AddSpace(3);
    builder.AddKeyword(u"Join");
}

// The flag has to travel with the copy, or a cloned tree could write a bare JOIN differently from
// its original.
void TSQLJoinKindInner::Assign(const TastNodeBase& source)
{
    TSQLJoinKind::Assign(source);
    if (source.InheritsFrom(TSQLJoinKindInner::Class))
        KeywordWritten = static_cast<const TSQLJoinKindInner&>(source).KeywordWritten;
}

void TSQLJoinKindInner::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    TtlBaseSyntaxProvider* provider = ProviderOf(*this);
    if (WriteKeyword(KeywordWritten, builder.InnerKeywordInLinks(), provider != nullptr && provider->IsInnerKeywordRequired())) {
        builder.AddKeyword(u"Inner");
        builder.AddSpace(3);
    }
    builder.AddKeyword(u"Join");
}

// The test is against the shared outer base, so the flag is carried over between left, right and
// full joins too.
void TSQLJoinKindOuter::Assign(const TastNodeBase& source)
{
    TSQLJoinKind::Assign(source);
    if (source.InheritsFrom(TSQLJoinKindOuter::Class))
        KeywordWritten = static_cast<const TSQLJoinKindOuter&>(source).KeywordWritten;
}

// Writes the side, the optional OUTER and then JOIN. A left join parsed without OUTER gives Left
// Join, but Left Outer Join under skPrintAlways or when the provider requires the word.
void TSQLJoinKindOuter::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddKeyword(Side());
    builder.AddSpace(3);
    TtlBaseSyntaxProvider* provider = ProviderOf(*this);
    if (WriteKeyword(KeywordWritten, builder.OuterKeywordInLinks(), provider != nullptr && provider->IsOuterKeywordRequired())) {
        builder.AddKeyword(u"Outer");
        builder.AddSpace(3);
    }
    builder.AddKeyword(u"Join");
}

// ---- derived tables and functions

TSQLFromQuery::TSQLFromQuery(TtlBaseSQLContext* context)
    : TSQLFromSource(context),
      FStatementSlot(RegisterField(TSQLFromQuery::Class)),
      FAliasesSlot(RegisterField(TSQLFromQuery::Class))
{
}

// False tells the calling column to write no dot, as a derived table has no other name to offer.
bool TSQLFromQuery::BuildReferenceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (Alias() == nullptr)
        return false;
    Alias()->BuildNameSQL(builder, format);
    return true;
}

// The inner statement is laid out with the builder's own subquery format; the format passed in is
// not used.
void TSQLFromQuery::BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddSymbol(u"(");
    BuildChildSQL(Statement(), builder, false, builder.FromSubQueryFormat());
    builder.AddSymbol(u")");
}

// The column aliases come after the table alias, as in (select ...) t (a, b), which is why this
// cannot be left to BuildSourceSQL.
void TSQLFromQuery::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildSourceSQL(builder, format);
    BuildAliasSQL(builder, format);
    if (TastNodeWithList* aliases = ColumnAliases()) {
        builder.AddSymbol(u"(");
        builder.PushIndent(format.IndentInPart());
        for (int i = 0; i < aliases->Count(); ++i) {
            if (i > 0) {
                builder.AddSymbol(u",");
                builder.AddSpace(2);
            }
            aliases->Items(i)->BuildSQL(builder, format);
        }
        builder.PopIndent();
        builder.AddSymbol(u")");
    }
}

TSQLFromFunction::TSQLFromFunction(TtlBaseSQLContext* context)
    : TSQLFromSource(context),
      FNameSlot(RegisterField(TSQLFromFunction::Class)),
      FArgsSlot(RegisterField(TSQLFromFunction::Class))
{
}

// The back link is set before the pointer is released into the slot. Assign relies on this link to
// recognise a name that belongs to the function being copied.
void TSQLFromFunction::SetName(std::unique_ptr<TSQLDatabaseObject> name)
{
    if (name)
        name->SetSource(this);
    SetField(FNameSlot, name.release());
}

void TSQLFromFunction::BuildNameSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TtlMetadataObject* object = builder.UseAltNames() ? GetMetadataObject() : nullptr;
    // The alternate name stands for the whole name, so the database link is left out as well.
    if (object != nullptr && !object->AltName().empty()) {
        WriteAlternateName(Context(), builder, object->AltName());
        return;
    }
    if (TSQLDatabaseObject* name = Name()) {
        name->BuildShortNameSQL(builder, format);
        name->BuildLinkSQL(builder, format);
    }
}

void TSQLFromFunction::BuildArgumentsSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLExpressionsList* args = Arguments();
    if (args == nullptr || args->Count() == 0) {
        TtlBaseSyntaxProvider* provider = ProviderOf(*this);
        // Whether a call without arguments keeps its brackets depends on the syntax; with no
        // provider the bare name is written.
        if (provider != nullptr && provider->IsEmptyParenthesesForFunctions()) {
            builder.AddSymbol(u"(");
            builder.AddSymbol(u")");
        }
        return;
    }
    builder.AddSymbol(u"(");
    args->BuildSQL(builder, format);
    builder.AddSymbol(u")");
}

// Only an alias can serve as prefix. The function name is not used in its place, so columns of an
// unaliased function are written without one.
bool TSQLFromFunction::BuildReferenceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (Alias() == nullptr)
        return false;
    Alias()->BuildNameSQL(builder, format);
    return true;
}

void TSQLFromFunction::BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildNameSQL(builder, format);
    BuildArgumentsSQL(builder, format);
}

// After the base copy, the name may still point back at the function it was copied from. That link
// is moved to this function; a name with some other source is left as it is.
void TSQLFromFunction::Assign(const TastNodeBase& source)
{
    if (&source == this)
        return;
    TSQLFromSource::Assign(source);
    if (TSQLDatabaseObject* name = Name())
        if (source.InheritsFrom(TSQLFromFunction::Class) &&
            name->Source() == static_cast<const TSQLFromSource*>(&static_cast<const TSQLFromFunction&>(source)))
            name->SetSource(this);
}

// False for the name alone, because its source is this function itself and not a binding to turn
// into text. Arguments and other children answer true.
bool TSQLFromFunction::FixesBindingOf(const TastNodeBase* child) const
{
    return child != Name();
}

// ---- groups

TSQLFromGroup::~TSQLFromGroup()
{
    Clear();
}

// The group takes ownership and will delete the source. The returned index holds until an earlier
// source is removed.
int TSQLFromGroup::Add(TSQLFromSource* source)
{
    FSources.push_back(source);
    return Count() - 1;
}

// Ownership passes to the caller on success. Null means the source was not in this group, and
// nothing has changed.
TSQLFromSource* TSQLFromGroup::Extract(TSQLFromSource* source)
{
    auto it = std::find(FSources.begin(), FSources.end(), source);
    if (it == FSources.end())
        return nullptr;
    FSources.erase(it);
    return source;
}

// The index is not checked and must lie between 0 and Count() - 1. The caller owns the result.
TSQLFromSource* TSQLFromGroup::ExtractItem(int index)
{
    TSQLFromSource* source = Items(index);
    FSources.erase(FSources.begin() + index);
    return source;
}

void TSQLFromGroup::Clear()
{
    std::vector<TSQLFromSource*> sources;
    // The list is emptied before the first delete, so code reached from a source's destructor
    // finds an empty group and no freed pointers.
    sources.swap(FSources);
    for (TSQLFromSource* source : sources)
        delete source;
}

void TSQLFromGroup::Assign(const TastNodeBase& source)
{
    // Without this test, Clear() would delete the very sources that are about to be cloned.
    if (&source == this)
        return;
    TSQLFromSource::Assign(source);
    // Copying from a source that is not a group takes the base part alone and keeps the present
    // sources.
    if (!source.InheritsFrom(TSQLFromGroup::Class))
        return;
    Clear();
    for (TSQLFromSource* item : static_cast<const TSQLFromGroup&>(source).FSources)
        FSources.push_back(static_cast<TSQLFromSource*>(item->CreateClone(Context())));
}

void TSQLFromGroup::GetChildren(std::vector<TastNodeBase*>& list) const
{
    TSQLFromSource::GetChildren(list);
    list.insert(list.end(), FSources.begin(), FSources.end());
}

// Two sources a and b give a, b when b has no join kind, and a Left Join b On ... when it has one.
// The join kind belongs to the right-hand source, so one set on the first source is not written.
void TSQLFromGroup::BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLBuilderFromClauseFormat& from = format.FromClauseFormat();
    const TSQLBuilderConditionFormat& joinCondition = from.JoinConditionFormat();
    for (std::size_t i = 0; i < FSources.size(); ++i) {
        TSQLFromSource* source = FSources[i];
        if (i > 0) {
            if (source->JoinKind() != nullptr) {
                builder.NewLineOrSpace(from.NewLineAfterDatasource(), 1);
                source->JoinKind()->BuildSQL(builder, format);
                builder.NewLineOrSpace(from.NewLineAfterJoin(), 1);
            } else {
                builder.AddSymbol(u",");
                // A comma has no separate line settings, so either of the two join settings is
                // enough to break the line.
                builder.NewLineOrSpace(from.NewLineAfterJoin() || from.NewLineAfterDatasource(), 1);
            }
        }
        // A nested group needs brackets to keep its join order. The FROM clause is a group as
        // well, but is excluded because it is written bare.
        const bool group = source->InheritsFrom(TSQLFromGroup::Class) && !source->InheritsFrom(TSQLFromClause::Class);
        if (group)
            builder.AddSymbol(u"(");
        builder.PushIndent(format.IndentInPart());
        source->BuildSQL(builder, format);
        builder.PopIndent();
        if (group)
            builder.AddSymbol(u")");
        if (TastNode* condition = source->JoinCondition()) {
            builder.AddSpace(3);
            builder.AddKeyword(u"On");
            builder.AddSpace(3);
            builder.PushIndent(joinCondition.IndentNestedConditions());
            // Expression items can lay out nested conditions by the join settings; other nodes
            // know just the general format.
            if (condition->InheritsFrom(TSQLExpressionItem::Class))
                static_cast<TSQLExpressionItem*>(condition)->BuildConditionSQL(builder, format, 0, joinCondition);
            else
                condition->BuildSQL(builder, format);
            builder.PopIndent();
        }
    }
}

} // namespace orvex
