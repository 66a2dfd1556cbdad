#pragma once
// The builder's two tree panes: the query structure (queries, unions, each block's output
// columns and datasources) to jump to any part of the query, and the metadata objects of the
// container under database, schema and kind folders, added to the query by double-click.
#include "querybuilder/control/ui/BaseControls.h"

#include <functional>
#include <vector>

class QMimeData;

namespace orvex {

class TtlMetadataContainer;

class TtlDatasource;
class TtlDatasourceGroup;
class TtlMetadataObject;
class TtlQueryBuilder;
class TtlQueryBuilderControlOwner;
class TtlSelectItem;
class TtlSubQuery;
class TtlUnionGroup;
class TtlUnionSubQuery;
enum TtlQBObjectsSortingType : int;

// The container's objects in the order the sorting type asks (container order for none); the
// metadata tree and the add-object dialog list them alike.
std::vector<TtlMetadataObject*> SortedMetadataObjects(const TtlMetadataContainer* container,
                                                      TtlQBObjectsSortingType sorting);

class TtlTreeView : public TtlTreeViewBase {
    Q_OBJECT
public:
    TtlTreeView(TtlQueryBuilder& builder, QWidget* parent = nullptr);
    ~TtlTreeView() override;
    TtlQueryBuilder& Builder() const { return FBuilder; }
    // The builder was freed before the tree: the tree is emptied and disabled for good.
    bool BuilderGone() const { return FBuilderGone; }
    // The node whose data is the object, first in node order.
    QTreeWidgetItem* FindNode(const void* data) const;
    // Every node in node order (parents before their children).
    std::vector<QTreeWidgetItem*> AllNodes() const;
    // After every rebuild (the host sizes the tree's side to its nodes).
    std::function<void()> OnRebuilt;

protected:
    // Called while the builder is still whole, just before it goes.
    virtual void BuilderDestroying() {}
    TtlQueryBuilder& FBuilder;

private:
    void BuilderDestroyed(void* sender);
    bool FBuilderGone = false;
};

class TtlTreeViewQueryStructure : public TtlTreeView {
    Q_OBJECT
public:
    using TtlTreeView::TtlTreeView;
    // Rebuilt after every processed change; expansion and selection survive.
    void Rebuild();
    // Selects the object's node, or that of its nearest model parent that has one.
    void SelectObjectNode(TtlQueryBuilderControlOwner* object);
    // The grid moves to a select item's row when its node is chosen (set by the builder's widget).
    std::function<void(TtlSelectItem&)> OnSelectItemChosen;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const std::u16string& text, void* data, int image);
    QTreeWidgetItem* AddQueryNode(QTreeWidgetItem* parent, TtlSubQuery& query);
    void AddUnionGroupNode(QTreeWidgetItem* parent, TtlUnionGroup& group, const std::u16string& text);
    void AddUnionSubQueryContent(QTreeWidgetItem* node, TtlUnionSubQuery& block);
    void AddDatasourceNodes(QTreeWidgetItem* node, TtlDatasourceGroup& group);
    void NodeChosen(QTreeWidgetItem* node);
    int FUpdateCount = 0;
};

class TtlTreeViewMetadata : public TtlTreeView {
    Q_OBJECT
public:
    TtlTreeViewMetadata(TtlQueryBuilder& builder, QWidget* parent = nullptr);
    ~TtlTreeViewMetadata() override;
    // Refills the tree from the container (no container or provider: nothing).
    void Rebuild(bool force = true);
    // A rebuild still waiting for the event loop, done now (for a size asked before the loop runs).
    void RebuildIfPosted();
    // Adds the object to the active block (a procedure through its parameters dialog, aliased
    // with its name and "_"); the new datasource or nil.
    TtlDatasource* AddObjectToQuery(TtlMetadataObject& object, QPoint point);
    TtlDatasource* AddNodeObjectAt(QTreeWidgetItem* node, QPoint point);
    TtlDatasource* AddNodeObject(QTreeWidgetItem* node) { return AddNodeObjectAt(node, QPoint(0, 0)); }
    static TtlMetadataObject* ObjectOf(const QTreeWidgetItem* node);
    // What a drag of the selected node carries: the tree it came from (the work area takes
    // the tree's selected object).
    QMimeData* DragMimeData() const;
    static TtlTreeViewMetadata* FromMimeData(const QMimeData* data);

    // Where objects go: the builder's active union sub-query unless set otherwise.
    std::function<TtlUnionSubQuery*()> TargetUnionSubQuery;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void BuilderDestroying() override;

private:
    void OptionsChanged(void* sender);
    // The container's objects changed: one rebuild on the next turn of the event loop, however
    // many objects a load added.
    void ContainerChanged(void* sender);
    bool ObjectSetChanged() const;
    void AddObjectNode(TtlMetadataObject& object, int kind, bool singleDatabase);
    QTreeWidgetItem* FindOrAddFolder(QTreeWidgetItem* parent, const std::u16string& text, int image);
    void ExpandToLevel(QTreeWidgetItem* node, int depth, int level);
    TtlUnionSubQuery* Target() const;
    bool FDestroying = false;
    TtlMetadataContainer* FContainer = nullptr;
    bool FRebuildPosted = false;
    std::vector<TtlMetadataObject*> FShownObjects;
};

} // namespace orvex
