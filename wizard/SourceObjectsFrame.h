#pragma once
// The tree of the source's tables with their fields, indexes and foreign keys, each with an
// Import check, and the details of the focused object below it.
#include "framework/ui/BaseForms.h"

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QMenu;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvex {

class TCoreDatabase;
class TCoreNamedItem;

class TSelectSourceObjectsFrame : public TBaseFrame {
    Q_OBJECT
public:
    explicit TSelectSourceObjectsFrame(QWidget* parent = nullptr);

    enum TColumn { tlSourceDBName = 0, tlSourceDBDescription = 1, tlSourceDBCheck = 2, tlSourceDBDUID = 3 };

    QLabel* laSourceDBHint() const { return FlaSourceDBHint; }
    QTreeWidget* tlSourceDB() const { return FtlSourceDB; }
    QSplitter* spSourceObjDetails() const { return FspSourceObjDetails; }
    QLabel* laSourceDetailsHint() const { return FlaSourceDetailsHint; }
    QTreeWidget* tlSourceDetails() const { return FtlSourceDetails; }
    QMenu* PopupMenu() const { return FPopup; }
    QAction *aSelectAll, *aUnselectAll, *aInvertSelection, *aExpandAll, *aCollapseAll;

    void FillSourceTree(TCoreDatabase* database);
    int GetCheckedTableCount() const;
    using TItemSelectionProc = std::function<void(void* context, bool checked, std::int64_t id)>;
    void ForEachItemSelection(const TItemSelectionProc& callback, void* context) const;
    void SetOnChange(std::function<void()> handler) { FOnChange = std::move(handler); }
    void SetBarManager(TBarManager* manager) override;
    const std::vector<QTreeWidgetItem*>& TableNodes() const { return FTableNodes; }

    // What a click in the Import column of the node does.
    void ImportClicked(QTreeWidgetItem* node);
    void SelectAll() { SetLevel(0); }
    void UnselectAll() { SetLevel(1); }
    void InvertSelection() { SetLevel(2); }
    // Sets the popup's captions for the focused node (done when the popup opens).
    void UpdatePopupCaptions();
    void ShowDetails();

    static std::int64_t NodeId(const QTreeWidgetItem* node);

protected:
    bool alFrameUpdate() override;

private:
    void SetLevel(int how);
    void RecomputeParent(QTreeWidgetItem* parent);
    void Changed();
    TCoreNamedItem* FocusedItem(QTreeWidgetItem* node) const;

    TCoreDatabase* FDatabase = nullptr;
    std::vector<QTreeWidgetItem*> FTableNodes;
    std::function<void()> FOnChange;
    QLabel *FlaSourceDBHint, *FlaSourceDetailsHint;
    QTreeWidget *FtlSourceDB, *FtlSourceDetails;
    QSplitter* FspSourceObjDetails;
    QMenu* FPopup;
};

} // namespace orvex
