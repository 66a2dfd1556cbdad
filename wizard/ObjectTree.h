#pragma once
// Routines shared by the object trees of the wizard: what an image index stands for, the name
// cell with its child count, adding nodes, enabling a panel's controls, and the rows of the
// "Details for" lists.
#include <QStyledItemDelegate>

#include <cstdint>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

namespace orvex {

class TCoreNamedItem;
class TCoreForeignKey;

// Image indexes of the object image list.
enum TObjectImage : int {
    oiTable = 0, oiField = 1, oiIndex = 2, oiForeignKey = 3, oiTables = 4, oiFields = 5, oiIndexes = 6,
    oiForeignKeys = 7, oiSchema = 11, oiSchemas = 12
};

bool IsGroupImage(int index);
bool IsObjectImage(int index);

// The image index of a tree node (kept in its first column).
int NodeImage(const QTreeWidgetItem* node);
QIcon ObjectImageIcon(int index);

// Draws the name column: the text and, for a group or schema node with children, their count.
class TObjectNameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The count text drawn after the name, empty when none.
    static QString CountText(const QTreeWidgetItem* node);
};
bool DrawObjectNameCell(QPainter& canvas, const QStyleOptionViewItem& cell, const QTreeWidgetItem* node,
                        bool treeHasFocus);

// Enables or disables every child control, through nested panels.
void SetChildControlsEnabled(QWidget* control, bool enabled);

class TreeListHelper {
public:
    // A node as the last child of parent (or the last root node when parent is null).
    static QTreeWidgetItem* AddNode(QTreeWidget* tree, QTreeWidgetItem* parent, int imageIndex,
                                    const std::string& text, std::int64_t data);
};

// Property kinds of the details lists.
enum TPropertyKind : std::uint8_t {
    pkDataType, pkNotNull, pkAutoinc, pkIncrement, pkSeed, pkDefault, pkCharset, pkCollation, pkPrimary,
    pkUnique, pkIndexType, pkIndexField, pkKeyField, pkRefTable, pkRefField, pkOnDelete, pkOnUpdate, pkName,
    pkComment, pkSchema
};

std::string GetPropertyCaption(TPropertyKind kind, int index);
std::string GetPropertyValue(const TCoreNamedItem* item, TPropertyKind kind, int index);
std::string YesNoText(bool flag);
std::string GetForeignTableText(const TCoreForeignKey& key);

} // namespace orvex
