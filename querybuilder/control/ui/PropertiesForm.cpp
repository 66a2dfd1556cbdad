/*
 * Finds the properties dialog for a query object and runs it modally. ShowPropertiesDialog gets
 * the form's name from the object and lets the registered factory build it. Execute loads the
 * controls, shows the form and saves after acceptance, while done holds the form open as long as
 * validation throws. Derived forms supply loading, saving and validation.
 */
#include "querybuilder/control/ui/PropertiesForm.h"

#include "querybuilder/control/ui/DatasourcePropsForm.h"
#include "querybuilder/control/ui/dialects/DialectForms.h"

#include "querybuilder/core/QBText.h"
#include "framework/ui/MsgDialogs.h"
#include "querybuilder/control/QueryModel.h"

#include <QHBoxLayout>
#include <map>

namespace orvex {

namespace {

std::map<std::string, TtlQBPropertiesFormFactory>& Forms()
{
    static std::map<std::string, TtlQBPropertiesFormFactory> forms;
    return forms;
}

// The builder's own dialogs are filed before anything else is read or filed, so a host's
// registration replaces them and no host has to file them itself.
std::map<std::string, TtlQBPropertiesFormFactory>& Registry()
{
    static bool builtIn = false;
    if (!builtIn) {
        // Set before the two calls because filing a form goes through RegisterPropertiesForm,
        // which enters Registry again; with the flag still false that would recurse without end.
        builtIn = true;
        RegisterVisualPropertiesForms();
        RegisterDialectPropertiesForms();
    }
    return Forms();
}

QString Named(const char* key, const char16_t* text) { return QString::fromStdU16String(QBText(key, text)); }

} // namespace

TtlQBPropertiesForm::TtlQBPropertiesForm(QWidget* parent) : TfmBase(parent)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint);
}

bool TtlQBPropertiesForm::Execute(TtlQueryBuilderControlOwner& object, TtlBaseSQLContext& context)
{
    FEditedObject = &object;
    FSQLContext = &context;
    LoadFromObject();
    if (ExecModal(*this) != QDialog::Accepted)
        return false;
    SaveToObject();
    return true;
}

void TtlQBPropertiesForm::done(int result)
{
    if (result != QDialog::Rejected) {
        // Forgets the control of an earlier refusal, which would otherwise get the focus when this
        // one names none.
        FFaultControl = nullptr;
        try {
            ValidateControls();
        } catch (const std::exception& e) {
            ShowError(e.what());
            // Focus moves after the message, since a message box shown later would take it away.
            if (FFaultControl != nullptr)
                FFaultControl->setFocus();
            // Skipping the base call is what keeps the dialog open.
            return;
        }
    }
    TfmBase::done(result);
}

QWidget* TtlQBPropertiesForm::AddButtonPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName("pButtons");
    auto* row = new QHBoxLayout(panel);
    row->addStretch();
    FbOk = new QPushButton(Named("tlQBOK", u"OK"), panel);
    FbOk->setObjectName("bOk");
    FbOk->setDefault(true);
    FbCancel = new QPushButton(Named("tlQBCancel", u"Cancel"), panel);
    FbCancel->setObjectName("bCancel");
    row->addWidget(FbOk);
    row->addWidget(FbCancel);
    connect(FbOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FbCancel, &QPushButton::clicked, this, &QDialog::reject);
    return panel;
}

void RegisterPropertiesForm(const std::string& name, TtlQBPropertiesFormFactory factory)
{
    Registry()[name] = std::move(factory);
}

std::unique_ptr<TtlQBPropertiesForm> CreatePropertiesForm(const std::string& name, QWidget* parent)
{
    auto it = Registry().find(name);
    // An empty name gives null even if a form was filed under it.
    if (name.empty() || it == Registry().end())
        return nullptr;
    return it->second(parent);
}

bool ShowPropertiesDialog(TtlQueryBuilderControlOwner& object, QWidget* parent)
{
    TtlBaseSQLContext* context = object.SQLContext();
    if (context == nullptr)
        return false;
    std::unique_ptr<TtlQBPropertiesForm> form = CreatePropertiesForm(PropertiesFormClassOf(object), parent);
    if (form == nullptr)
        return false;
    // Opened once a form exists, so the early returns cause no update, and held until after
    // Changed, so saving and the change notice fall into the same update.
    TtlModelUpdate update(object);
    const bool ok = form->Execute(object, *context);
    // OK counts as a change even when no value differs.
    if (ok)
        object.Changed();
    return ok;
}

} // namespace orvex
