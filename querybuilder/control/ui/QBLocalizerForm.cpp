/*
 * Gives a form's widgets the active language's texts and keeps the designed texts to start from.
 * CollectDefaults and Localize both walk the widget tree with WalkWidgets, build a path for each
 * named widget and act on the paths that FProperties lists. Single texts go through the getter and
 * setter pairs of TextProperties, combo box items through the string list calls. Localize starts
 * from what CollectDefaults stored under the same keys, so the defaults have to be collected while
 * the widgets still show their designed texts.
 */
#include "querybuilder/control/ui/QBLocalizerForm.h"

#include "framework/ui/UiText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <set>

namespace orvex {

namespace {

constexpr const char* KCharsetProperty = "tlCharset";


// The tab widget whose page the widget is.
QTabWidget* TabOwner(QWidget* page, int& index)
{
    // A QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
    // grandparent. A widget without a parent fails the first cast and gives null.
    QWidget* stack = page->parentWidget();
    if (qobject_cast<QStackedWidget*>(stack) == nullptr)
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    // The index tells a real page from another widget inside the stack: for the latter indexOf
    // gives -1 and the result is null.
    index = tabs != nullptr ? tabs->indexOf(page) : -1;
    return index >= 0 ? tabs : nullptr;
}

// The translatable texts a widget has, by property name.
struct TTextProperty {
    const char* Name;
    // Returns false for a widget that has no such text; the setter leaves such a widget alone.
    std::function<bool(QWidget*, QString&)> Get;
    std::function<void(QWidget*, const QString&)> Set;
};

const std::vector<TTextProperty>& TextProperties()
{
    // Entries are tried in this order. A label answers to both "Caption" and "Text", so when both
    // paths are listed the "Text" translation is written last and stays.
    static const std::vector<TTextProperty> properties = {
        {"Caption",
         [](QWidget* w, QString& text) {
             // The tab comes before the widget's own kind: a group box used as a tab page has the
             // tab's text as its caption, not its title. The setter below must test in the same
             // order, or it would write a text that was read elsewhere.
             int tab = -1;
             if (QTabWidget* tabs = TabOwner(w, tab))
                 text = tabs->tabText(tab);
             else if (w->isWindow())
                 text = w->windowTitle();
             else if (auto* b = qobject_cast<QAbstractButton*>(w))
                 text = b->text();
             else if (auto* l = qobject_cast<QLabel*>(w))
                 text = l->text();
             else if (auto* g = qobject_cast<QGroupBox*>(w))
                 text = g->title();
             else
                 return false;
             return true;
         },
         [](QWidget* w, const QString& text) {
             int tab = -1;
             if (QTabWidget* tabs = TabOwner(w, tab))
                 tabs->setTabText(tab, text);
             else if (w->isWindow())
                 w->setWindowTitle(text);
             else if (auto* b = qobject_cast<QAbstractButton*>(w))
                 b->setText(text);
             else if (auto* l = qobject_cast<QLabel*>(w))
                 l->setText(text);
             else if (auto* g = qobject_cast<QGroupBox*>(w))
                 g->setTitle(text);
         }},
        {"Text",
         [](QWidget* w, QString& text) {
             if (auto* e = qobject_cast<QLineEdit*>(w))
                 text = e->text();
             else if (auto* l = qobject_cast<QLabel*>(w))
                 text = l->text();
             else
                 return false;
             return true;
         },
         [](QWidget* w, const QString& text) {
             if (auto* e = qobject_cast<QLineEdit*>(w))
                 e->setText(text);
             else if (auto* l = qobject_cast<QLabel*>(w))
                 l->setText(text);
         }},
        {"Hint", [](QWidget* w, QString& text) { text = w->toolTip(); return true; },
         [](QWidget* w, const QString& text) { w->setToolTip(text); }},
    };
    return properties;
}

// Visits the form and its widgets once each, with their property-path prefixes.
void WalkWidgets(QWidget* form, const std::function<void(QWidget*, const QString& path, bool named)>& visit)
{
    std::set<QWidget*> visited;
    std::function<void(QWidget*, const QString&, bool)> walk = [&](QWidget* w, const QString& path, bool named) {
        if (!visited.insert(w).second)
            return;
        visit(w, path, named);
        for (QObject* child : w->children()) {
            auto* cw = qobject_cast<QWidget*>(child);
            // A child that is a window of its own, such as a dialog or menu parented to the form,
            // is left out with everything under it.
            if (cw == nullptr || (cw->isWindow() && cw != form))
                continue;
            const QString name = cw->objectName();
            // The children of an unnamed widget continue its parent's path: bOk in an unnamed box
            // inside pButtons is "pButtons.bOk". The widget itself is still visited, with named
            // false.
            if (name.isEmpty() || name.startsWith("qt_"))
                walk(cw, path, false);
            else
                walk(cw, path.isEmpty() ? name : path + "." + name, true);
        }
    };
    // The form has the empty path, so its own title is keyed "Caption" with no element before it.
    walk(form, QString(), true);
}

QString Key(const QString& path, const char* property)
{
    return path.isEmpty() ? QString(property) : path + "." + property;
}

std::vector<std::u16string> ItemsOf(QComboBox* box)
{
    std::vector<std::u16string> items;
    for (int i = 0; i < box->count(); ++i)
        items.push_back(box->itemText(i).toStdU16String());
    return items;
}

} // namespace

TtlQBLocalizerForm::TtlQBLocalizerForm(QObject* owner, QStringList properties, TtlQBLanguageManager* manager)
    : QObject(owner), TtlQBLocalizerBase(manager), FForm(qobject_cast<QWidget*>(owner)),
      FProperties(std::move(properties))
{
    if (FForm == nullptr || !FForm->isWindow())
        throw ETlQBInvalidCast("Invalid class typecast: the owner of a form localizer must be a form");
    setObjectName("Localizer");
}

void TtlQBLocalizerForm::Assign(const TtlQBLocalizerBase& source)
{
    // The form and the recorded defaults stay as they are; paths new to this localizer have no
    // default until CollectDefaults runs again.
    const auto* other = dynamic_cast<const TtlQBLocalizerForm*>(&source);
    if (other == nullptr)
        throw ETlQBAssignError("Cannot assign to a form localizer from another kind of localizer");
    FProperties = other->FProperties;
}

std::string TtlQBLocalizerForm::GetSectionName() const
{
    // Qt gives the class name with its namespace: for "orvex::TForm" the last colon is at 6, and
    // the name from 7 on is "TForm".
    const std::string name = FForm->metaObject()->className();
    const std::size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool TtlQBLocalizerForm::Listed(const QString& path) const
{
    // Case is ignored just for this test. The keys of stored texts keep the spelling of the object
    // names.
    return FProperties.contains(path, Qt::CaseInsensitive);
}

void TtlQBLocalizerForm::CollectDefaults()
{
    WalkWidgets(FForm, [&](QWidget* w, const QString& path, bool named) {
        if (!named)
            return;
        for (const TTextProperty& p : TextProperties()) {
            const QString key = Key(path, p.Name);
            QString text;
            if (Listed(key) && p.Get(w, text))
                SetDefaultWideString(key.toStdString(), text.toStdU16String());
        }
        // Items are a list and not one text, so they stay out of the TextProperties table and use
        // the string list store.
        if (auto* box = qobject_cast<QComboBox*>(w); box != nullptr && Listed(Key(path, "Items")))
            SetDefaultStrings(Key(path, "Items").toStdString(), ItemsOf(box));
    });
}

void TtlQBLocalizerForm::Localize()
{
    TtlQBLocalizerBase::Localize();
    const TtlQBLanguageSourceBase* language = LanguageManager()->ActiveLanguage();
    const bool rightToLeft = language != nullptr && language->RightToLeft;
    const int charset = language != nullptr ? language->Charset : 1;
    WalkWidgets(FForm, [&](QWidget* w, const QString& path, bool named) {
        // Done before the test for a name, so that unnamed and Qt-internal widgets turn with the
        // rest.
        w->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        w->setProperty(KCharsetProperty, charset);
        if (!named)
            return;
        for (const TTextProperty& p : TextProperties()) {
            const QString key = Key(path, p.Name);
            QString current;
            // The current text is read just to learn whether the widget has this property. What is
            // written comes from the stored default, so a second change of language does not start
            // from the first translation.
            if (Listed(key) && p.Get(w, current)) {
                const std::string k = key.toStdString();
                p.Set(w, Q(LocalizeWideString(k, GetDefaultWideString(k))));
            }
        }
        if (auto* box = qobject_cast<QComboBox*>(w); box != nullptr && Listed(Key(path, "Items"))) {
            const std::string k = Key(path, "Items").toStdString();
            std::vector<std::u16string> items;
            LocalizeStrings(k, items, GetDefaultStrings(k));
            // Clearing the box loses its selection, so it is kept by position. With index 2 and
            // two items in the new list, nothing is selected.
            const int current = box->currentIndex();
            box->clear();
            for (const auto& item : items)
                box->addItem(Q(item));
            box->setCurrentIndex(current < box->count() ? current : -1);
        }
    });
}

int TtlQBLocalizerForm::CharsetOf(const QWidget* widget)
{
    // A widget that no localizer has visited lacks the property and gives -1.
    const QVariant v = widget->property(KCharsetProperty);
    return v.isValid() ? v.toInt() : -1;
}

} // namespace orvex
