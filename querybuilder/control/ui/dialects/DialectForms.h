#pragma once
// The query-properties dialogs of the dialects, each a thin view over its dialect's editor.
#include "querybuilder/control/ui/PropertiesForm.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QGroupBox;

namespace orvex {

class TSQLSubQuerySelectExpression;
class TtlQBLocalizerForm;
class TtlUnionSubQuery;

// Files every dialect's dialog under the name its provider answers for a union sub-query.
void RegisterDialectPropertiesForms();

// Building blocks shared by the dialogs: panels stacked from the top at fixed heights.
namespace formkit {
QWidget* Panel(QWidget* parent, const char* name, int height);
QFrame* Bevel(QWidget* parent, const char* name, const QRect& rect);
QCheckBox* Check(QWidget* parent, const char* name, const QString& caption, const QRect& rect);
QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption, const QRect& rect);
QLineEdit* Edit(QWidget* parent, const char* name, const QRect& rect, const QString& text = {});
QLabel* Label(QWidget* parent, const char* name, const QString& caption, const QRect& rect);
QGroupBox* Group(QWidget* parent, const char* name, const QString& caption, const QRect& rect);
// The editors read and write the dialect's GROUP BY options on the block, the model keeps them on
// the select list's template: the template is lent to the block while the editor runs, and taken
// back (changed when keep) after.
void WithGroupBy(TtlUnionSubQuery& query, bool keep, const std::function<void(TSQLSubQuerySelectExpression&)>& run);
// The form localizer of a dialog, made once its controls exist: the listed texts are recorded and
// localised, every control reads left to right in the default character set.
TtlQBLocalizerForm* AddLocalizer(QWidget* form, const QStringList& properties);
QString Text(const char* key, const char16_t* text);
QString Q16(const std::u16string& text);
std::u16string U16(const QString& text);
} // namespace formkit

} // namespace orvex
