/*
 * Builds and paints the nodes of the object trees and supplies the captions and values of the
 * details lists. AddNode stores the image index in the node one role above the caller's data;
 * NodeImage reads it back, and CountText uses it to decide whether a child count belongs after the
 * name. The delegate fills a style option from the model and passes it with the node to
 * DrawObjectNameCell. For the details lists, the same property kind and index select a caption in
 * GetPropertyCaption and its value in GetPropertyValue.
 */
#include "wizard/ObjectTree.h"

#include "framework/NamedStrings.h"
#include "framework/ui/UiText.h"
#include "metadata/CoreMeta.h"
#include "metadata/FieldTypes.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>

namespace orvex {

namespace {

std::string Lower(std::string s)
{
    // The parameter is unsigned char because std::tolower is undefined for the negative values a
    // signed char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
} // namespace

// Both tests depend on the enum's numbering: 4 to 7 and 12 are groups, 0 to 3 and 11 are objects.
// The gap from 8 to 10 and the -1 of NodeImage are neither.
bool IsGroupImage(int index) { return (index >= oiTables && index <= oiForeignKeys) || index == oiSchemas; }
bool IsObjectImage(int index) { return (index >= oiTable && index <= oiForeignKey) || index == oiSchema; }

int NodeImage(const QTreeWidgetItem* node)
{
    if (!node)
        return -1;
    const QVariant v = node->data(0, Qt::UserRole + 1);
    // A missing value must be told apart explicitly, since toInt() on an invalid variant gives 0,
    // which is oiTable.
    return v.isValid() ? v.toInt() : -1;
}

QIcon ObjectImageIcon(int index)
{
    // A small coloured mark per kind of object stands in for the image list.
    static const QColor colours[] = {QColor(0x2f, 0x6f, 0xb5), QColor(0x4c, 0x9a, 0x2a), QColor(0xc0, 0x7a, 0x12),
                                     QColor(0x9b, 0x30, 0x9b), QColor(0x2f, 0x6f, 0xb5), QColor(0x4c, 0x9a, 0x2a),
                                     QColor(0xc0, 0x7a, 0x12), QColor(0x9b, 0x30, 0x9b)};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The table covers indexes 0 to 7, where a group shares the colour of its object four places
    // earlier. Everything outside it, such as the schema indexes 11 and 12 or -1, is drawn grey.
    const QColor colour = index >= 0 && index < 8 ? colours[index] : QColor(0x60, 0x60, 0x60);
    p.setPen(colour.darker(130));
    p.setBrush(IsGroupImage(index) ? colour.lighter(150) : colour);
    // The shape separates the kinds as well: a large rectangle for groups, a flat bar for a field
    // and a circle for the rest.
    if (IsGroupImage(index))
        p.drawRect(2, 4, 12, 9);
    else if (index == oiField)
        p.drawRect(3, 6, 10, 4);
    else
        p.drawEllipse(3, 3, 10, 10);
    return QIcon(pixmap);
}

QString TObjectNameDelegate::CountText(const QTreeWidgetItem* node)
{
    const int image = NodeImage(node);
    // NodeImage accepts null, so calling it before this test does no harm. A schema is an object
    // image, yet it is named here because it holds children worth counting; three of them give
    // "(3)".
    if (!node || node->childCount() == 0 || !(IsGroupImage(image) || image == oiSchema))
        return {};
    return QStringLiteral("(%1)").arg(node->childCount());
}

// Paints the background, icon, name and count itself instead of leaving them to the style. The
// return value is true on every path.
bool DrawObjectNameCell(QPainter& canvas, const QStyleOptionViewItem& cell, const QTreeWidgetItem* node,
                        bool treeHasFocus)
{
    const QPalette& pal = cell.palette;
    const bool selected = cell.state & QStyle::State_Selected;
    QColor text = pal.color(QPalette::WindowText), back = pal.color(QPalette::Base);
    // The highlight colours are used only while the tree has the focus; a selected row in an
    // unfocused tree keeps the normal text colour on the button colour.
    if (selected && treeHasFocus) {
        text = pal.color(QPalette::HighlightedText);
        back = pal.color(QPalette::Highlight);
    } else if (selected) {
        back = pal.color(QPalette::Button);
    }
    // Saved here and restored at the end, so that the font and pen set for this cell do not carry
    // over into the next one.
    canvas.save();
    canvas.fillRect(cell.rect, back);
    QRect r = cell.rect.adjusted(2, 2, 0, 0);
    if (!cell.icon.isNull()) {
        const QSize size = cell.decorationSize;
        // The icon is centred on the full row height: a 16 pixel icon in a 20 pixel row starts 2
        // pixels down.
        cell.icon.paint(&canvas, QRect(r.left(), cell.rect.top() + (cell.rect.height() - size.height()) / 2,
                                       size.width(), size.height()));
        // The text starts 4 pixels after the icon, so with a 16 pixel icon it begins 22 pixels
        // from the cell's left edge.
        r.setLeft(r.left() + size.width() + 4);
    }
    QFont font = cell.font;
    canvas.setFont(font);
    canvas.setPen(text);
    const QString name = node ? node->text(0) : QString();
    canvas.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, name);
    const QString count = TObjectNameDelegate::CountText(node);
    if (!count.isEmpty()) {
        // The width is measured with the name's own font, including a trailing space, before bold
        // is switched off; measuring afterwards would let the count overlap a bold name.
        const int width = QFontMetrics(font).horizontalAdvance(name + QLatin1Char(' '));
        font.setBold(false);
        canvas.setFont(font);
        canvas.setPen(selected && treeHasFocus ? QColor(Qt::yellow) : QColor(Qt::blue));
        canvas.drawText(r.adjusted(width, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, count);
    }
    canvas.restore();
    return true;
}

void TObjectNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The delegate must be created with the tree as its parent to draw the count. With another
    // parent, or in a column other than the first, the standard painting is used.
    auto* tree = qobject_cast<QTreeWidget*>(parent());
    if (!tree || index.column() != 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell = option;
    // Fills in the icon, font and state-dependent parts for this index; the option as received
    // does not yet hold the item's own icon and font.
    initStyleOption(&cell, index);
    DrawObjectNameCell(*painter, cell, tree->itemFromIndex(index), tree->hasFocus());
}

void SetChildControlsEnabled(QWidget* control, bool enabled)
{
    if (!control)
        return;
    // The control itself keeps its state. Each descendant gets the flag set explicitly, so
    // enabling also switches on a nested control that had been disabled on its own.
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->setEnabled(enabled);
        SetChildControlsEnabled(child, enabled);
    }
}

QTreeWidgetItem* TreeListHelper::AddNode(QTreeWidget* tree, QTreeWidgetItem* parent, int imageIndex,
                                         const std::string& text, std::int64_t data)
{
    // The constructor attaches the node as the last child and hands its ownership to the tree, so
    // callers must not delete it while it is in use there. The tree argument matters only when
    // parent is null.
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    node->setIcon(0, ObjectImageIcon(imageIndex));
    node->setData(0, Qt::UserRole + 1, imageIndex);
    // Stored as a 64-bit value so that larger data is not cut to int.
    node->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(data));
    if (!text.empty())
        node->setText(0, Q(text));
    return node;
}

std::string YesNoText(bool flag) { return flag ? GetNamedString("sYes", "Yes") : GetNamedString("sNo", "No"); }

std::string GetPropertyCaption(TPropertyKind kind, int index)
{
    switch (kind) {
    case pkDataType: return GetNamedString("sDataType", "Data Type");
    case pkNotNull: return GetNamedString("sNotNull", "Not Null");
    case pkAutoinc: return GetNamedString("sAutoinc", "Autoinc");
    case pkIncrement: return GetNamedString("sIncrement", "Increment");
    case pkSeed: return GetNamedString("sSeed", "Seed");
    case pkDefault: return GetNamedString("sDefaultVal", "Default");
    case pkCharset: return GetNamedString("sCharset", "Charset");
    case pkCollation: return GetNamedString("sCollation", "Collation");
    case pkPrimary: return GetNamedString("sPrimary", "Primary");
    case pkUnique: return GetNamedString("sUnique", "Unique");
    case pkIndexType: return GetNamedString("sIndexType", "Index Type");
    case pkIndexField:
    case pkKeyField:
    // Positions count from 0 inside the program and from 1 on screen: index 0 is shown as "No 1".
    // The other kinds ignore the index.
    case pkRefField: return FormatNamedString("sFieldNumFmt", "No %d", index + 1);
    case pkRefTable: return GetNamedString("sRefTable", "Foreign Table");
    case pkOnDelete: return GetNamedString("sOnDelete", "On Delete");
    case pkOnUpdate: return GetNamedString("sOnUpdate", "On Update");
    case pkName: return GetNamedString("sName", "Name");
    case pkComment: return GetNamedString("sComment", "Comment");
    case pkSchema: return GetNamedString("sSchema", "Schema");
    }
    return {};
}

// Puts the schema and, if needed, the catalog before the table: schema dbo and table orders give
// "dbo.orders", and a catalog sales of another database gives "sales.dbo.orders".
std::string GetForeignTableText(const TCoreForeignKey& key)
{
    std::string text = key.ForeignTableName;
    if (!key.ForeignTableSchema.empty())
        text = key.ForeignTableSchema + "." + text;
    if (!key.ForeignTableCatalog.empty()) {
        const TCoreDatabase* db = key.GetDatabase();
        // The catalog is left out when it names the key's own database, compared without regard to
        // case. If that database is unknown, the catalog is shown.
        if (!db || Lower(key.ForeignTableCatalog) != Lower(db->GetName()))
            text = key.ForeignTableCatalog + "." + text;
    }
    return text;
}

std::string GetPropertyValue(const TCoreNamedItem* item, TPropertyKind kind, int index)
{
    if (!item)
        return {};
    // Name, comment and schema belong to the base item, so they are answered before the casts and
    // work for items of other classes too.
    switch (kind) {
    case pkName: return item->Name;
    case pkComment: return item->Comment;
    case pkSchema: return item->NameSpace;
    default: break;
    }
    if (auto* field = dynamic_cast<const TCoreField*>(item)) {
        const bool charLike = IsStringFieldType(field->FieldType) || !field->Charset.empty() || !field->Collation.empty();
        switch (kind) {
        case pkDataType: return field->GetTypeText();
        case pkNotNull: return YesNoText(field->NotNull);
        case pkAutoinc: return YesNoText(field->AutoIncrement);
        case pkIncrement: return std::to_string(field->Increment);
        case pkSeed: return std::to_string(field->Seed);
        case pkDefault: return field->DefaultValue;
        case pkCharset: return charLike ? field->Charset : std::string();
        case pkCollation: return charLike ? field->Collation : std::string();
        default: return {};
        }
    }
    if (auto* ix = dynamic_cast<const TCoreIndex*>(item)) {
        switch (kind) {
        case pkPrimary: return YesNoText(ix->Primary);
        case pkUnique: return YesNoText(ix->Unique);
        case pkIndexType: return SQLIndexTypeName(ix->IndexType);
        case pkIndexField:
            // Positions outside the list give a blank, so a details list may ask for more rows
            // than the item has; the key columns below follow the same rule.
            return index >= 0 && index < ix->Parts().Count() ? ix->Parts().GetItem(index)->FieldName : std::string();
        default: return {};
        }
    }
    if (auto* fk = dynamic_cast<const TCoreForeignKey*>(item)) {
        switch (kind) {
        case pkKeyField: return index >= 0 && index < fk->KeyColumns.Count() ? fk->KeyColumns[index] : std::string();
        case pkRefTable: return GetForeignTableText(*fk);
        case pkRefField:
            return index >= 0 && index < fk->ForeignKeyColumns.Count() ? fk->ForeignKeyColumns[index] : std::string();
        case pkOnDelete: return ForeignKeyActionName(fk->DeleteAction);
        case pkOnUpdate: return ForeignKeyActionName(fk->UpdateAction);
        default: return {};
        }
    }
    return {};
}

} // namespace orvex
