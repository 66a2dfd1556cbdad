#pragma once
// Column references, join kinds and the FROM sources beyond a plain object: derived tables,
// table functions, bracketed join groups and the FROM clause with its join layout.
#include "querybuilder/core/Expressions.h"

namespace orvex {

// A column reference, bound to a FROM source by name binding.
class TSQLObjectColumn : public TSQLQualifiedName {
    AST_CLASS_DECL()
public:
    using TSQLQualifiedName::TSQLQualifiedName;
    ~TSQLObjectColumn() override;
    TSQLFromSource* Source() const { return FSource; }
    void SetSource(TSQLFromSource* source) { FSource = source; }
    // A private copy of the metadata field the column is bound to (nil frees it).
    TtlMetadataField* MetadataField() const { return FMetadataField.get(); }
    void SetMetadataField(const TtlMetadataField* field);
    bool OuterJoinMark = false;

    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    // The parts, or the bound field's alternate name when the builder writes alternate names.
    void BuildPartsSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void CollectIdentifiers(std::vector<TastToken*>& list) const override;
    void Assign(const TastNodeBase& source) override;
    void FixBinding() override;
    void SourceRemoved(TSQLFromSource* source) override;
    void CollectReferencedSources(std::vector<TSQLFromSource*>& list) override;
    void CollectColumnReferences(std::vector<TastNodeBase*>& list) override;
    int CountLocalStatistics() override;

private:
    TSQLFromSource* FSource = nullptr;
    std::unique_ptr<TtlMetadataField> FMetadataField;
};

class TSQLJoinKind : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    virtual bool IsLeftOuter() const { return false; }
    virtual bool IsRightOuter() const { return false; }
};

class TSQLJoinKindCross : public TSQLJoinKind {
    AST_CLASS_DECL()
public:
    using TSQLJoinKind::TSQLJoinKind;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TSQLJoinKindInner : public TSQLJoinKind {
    AST_CLASS_DECL()
public:
    using TSQLJoinKind::TSQLJoinKind;
    // The INNER keyword was in the parsed text (parsers clear it for a bare JOIN).
    bool KeywordWritten = true;
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TSQLJoinKindOuter : public TSQLJoinKind {
    AST_CLASS_DECL()
public:
    using TSQLJoinKind::TSQLJoinKind;
    // The OUTER keyword was in the parsed text.
    bool KeywordWritten = false;
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

protected:
    virtual std::u16string_view Side() const = 0;
};

class TSQLJoinKindLeft : public TSQLJoinKindOuter {
    AST_CLASS_DECL()
public:
    using TSQLJoinKindOuter::TSQLJoinKindOuter;
    bool IsLeftOuter() const override { return true; }

protected:
    std::u16string_view Side() const override { return u"Left"; }
};

class TSQLJoinKindRight : public TSQLJoinKindOuter {
    AST_CLASS_DECL()
public:
    using TSQLJoinKindOuter::TSQLJoinKindOuter;
    bool IsRightOuter() const override { return true; }

protected:
    std::u16string_view Side() const override { return u"Right"; }
};

class TSQLJoinKindFull : public TSQLJoinKindOuter {
    AST_CLASS_DECL()
public:
    using TSQLJoinKindOuter::TSQLJoinKindOuter;
    bool IsLeftOuter() const override { return true; }
    bool IsRightOuter() const override { return true; }

protected:
    std::u16string_view Side() const override { return u"Full"; }
};

// A derived table: (statement) alias [(column aliases)].
class TSQLFromQuery : public TSQLFromSource {
    AST_CLASS_DECL()
public:
    explicit TSQLFromQuery(TtlBaseSQLContext* context);
    TastNode* Statement() const { return FieldAs<TastNode>(FStatementSlot); }
    void SetStatement(std::unique_ptr<TastNode> statement) { SetField(FStatementSlot, statement.release()); }
    TastNodeWithList* ColumnAliases() const { return FieldAs<TastNodeWithList>(FAliasesSlot); }
    void SetColumnAliases(std::unique_ptr<TastNodeWithList> list) { SetField(FAliasesSlot, list.release()); }

    bool BuildReferenceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void LoadFields(const std::vector<TSQLWithClauseItem*>& withItems, const std::vector<TSQLFromSource*>& sources) override;

private:
    int FStatementSlot;
    int FAliasesSlot;
};

// A table-valued function or procedure call.
class TSQLFromFunction : public TSQLFromSource {
    AST_CLASS_DECL()
public:
    explicit TSQLFromFunction(TtlBaseSQLContext* context);
    TSQLDatabaseObject* Name() const { return FieldAs<TSQLDatabaseObject>(FNameSlot); }
    void SetName(std::unique_ptr<TSQLDatabaseObject> name);
    TSQLExpressionsList* Arguments() const { return FieldAs<TSQLExpressionsList>(FArgsSlot); }
    void SetArguments(std::unique_ptr<TSQLExpressionsList> list) { SetField(FArgsSlot, list.release()); }

    void BuildNameSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildArgumentsSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    bool BuildReferenceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void Assign(const TastNodeBase& source) override;
    bool FixesBindingOf(const TastNodeBase* child) const override;
    void LoadFields(const std::vector<TSQLWithClauseItem*>& withItems, const std::vector<TSQLFromSource*>& sources) override;
    // The function name alone through the builder.
    std::u16string GetNameSQLText(TSQLBuilder& builder);

private:
    int FNameSlot;
    int FArgsSlot;
};

class TSQLFromBuiltInFunction : public TSQLFromFunction {
    AST_CLASS_DECL()
public:
    using TSQLFromFunction::TSQLFromFunction;
};

// A bracketed join group; owns its sources in order.
class TSQLFromGroup : public TSQLFromSource {
    AST_CLASS_DECL()
public:
    using TSQLFromSource::TSQLFromSource;
    ~TSQLFromGroup() override;
    int Add(TSQLFromSource* source);
    int Add(std::unique_ptr<TSQLFromSource> source) { return Add(source.release()); }
    // Both remove without freeing.
    TSQLFromSource* Extract(TSQLFromSource* source);
    TSQLFromSource* ExtractItem(int index);
    int Count() const { return static_cast<int>(FSources.size()); }
    TSQLFromSource* Items(int index) const { return FSources[static_cast<std::size_t>(index)]; }
    void Clear();

    void Assign(const TastNodeBase& source) override;
    void GetChildren(std::vector<TastNodeBase*>& list) const override;
    void BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void LoadFields(const std::vector<TSQLWithClauseItem*>& withItems, const std::vector<TSQLFromSource*>& sources) override;

private:
    std::vector<TSQLFromSource*> FSources;
};

// The FROM clause of a SELECT block: a group written without brackets.
class TSQLFromClause : public TSQLFromGroup {
    AST_CLASS_DECL()
public:
    using TSQLFromGroup::TSQLFromGroup;
};

} // namespace orvex
