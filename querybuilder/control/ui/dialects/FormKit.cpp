/*
 * Small factories for the controls of the dialect dialogs, together with the text conversions and
 * the GROUP BY lending these dialogs share. Each factory parents its widget and sets the object
 * name, and the parent then owns and frees it. Dialogs build their panels and controls first and
 * call AddLocalizer last.
 */
#include "querybuilder/control/ui/dialects/DialectForms.h"

#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/QBLocalizerForm.h"
#include "querybuilder/core/QBText.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace orvex::formkit {

// Only the height is fixed; the width is left to the layout that stacks the panels.
QWidget* Panel(QWidget* parent, const char* name, int height)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setFixedHeight(height);
    return panel;
}

QFrame* Bevel(QWidget* parent, const char* name, const QRect& rect)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(rect);
    return frame;
}

// Returns the pointer with its own type, so the callers can create, name and place a control in
// one expression.
template <class T> T* Place(T* widget, const char* name, const QRect& rect)
{
    widget->setObjectName(name);
    widget->setGeometry(rect);
    return widget;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& caption, const QRect& rect)
{
    return Place(new QCheckBox(caption, parent), name, rect);
}

QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption, const QRect& rect)
{
    return Place(new QRadioButton(caption, parent), name, rect);
}

QLineEdit* Edit(QWidget* parent, const char* name, const QRect& rect, const QString& text)
{
    return Place(new QLineEdit(text, parent), name, rect);
}

QLabel* Label(QWidget* parent, const char* name, const QString& caption, const QRect& rect)
{
    return Place(new QLabel(caption, parent), name, rect);
}

QGroupBox* Group(QWidget* parent, const char* name, const QString& caption, const QRect& rect)
{
    return Place(new QGroupBox(caption, parent), name, rect);
}

// When the block has a GROUP BY of its own, or there is no template, the editor runs on the block
// as it stands and keep has no effect.
void WithGroupBy(TtlUnionSubQuery& query, bool keep, const std::function<void(TSQLSubQuerySelectExpression&)>& run)
{
    TSQLSubQuerySelectExpression& block = *query.SelectNode();
    TSQLGroupByList* kept = query.SelectList().GroupByTemplate();
    if (block.GroupBy() != nullptr || kept == nullptr) {
        run(block);
        return;
    }
    auto clone = [&](TSQLGroupByList* list) {
        return std::unique_ptr<TSQLGroupByList>(static_cast<TSQLGroupByList*>(list->CreateClone(query.SQLContext())));
    };
    // The block gets a clone, so edits made by run do not reach the template unless they are
    // copied back below.
    block.SetGroupBy(clone(kept));
    try {
        run(block);
    } catch (...) {
        // The lent list must leave the block on failure too, otherwise the next call would find it
        // and take it for the block's own.
        block.SetGroupBy(nullptr);
        throw;
    }
    // Cloned before the block's list is cleared, as that list is the source of the copy.
    if (keep)
        query.SelectList().SetGroupByTemplate(clone(block.GroupBy()));
    block.SetGroupBy(nullptr);
}

TtlQBLocalizerForm* AddLocalizer(QWidget* form, const QStringList& properties)
{
    auto* localizer = new TtlQBLocalizerForm(form, properties);
    localizer->Loaded();
    return localizer;
}

QString Text(const char* key, const char16_t* text) { return QString::fromStdU16String(QBText(key, text)); }
QString Q16(const std::u16string& text) { return QString::fromStdU16String(text); }
std::u16string U16(const QString& text) { return text.toStdU16String(); }

} // namespace orvex::formkit
