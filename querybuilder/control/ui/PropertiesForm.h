#pragma once
// The base of the query builder's properties dialogs: load the controls from the edited object,
// show the dialog modally, validate before any close but Cancel, write back on OK. Each dialog
// is registered under the name that syntax providers answer for its objects.
#include "framework/ui/BaseForms.h"

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace orvex {

class TtlBaseSQLContext;
class TtlQueryBuilderControlOwner;

class TtlQBPropertiesForm : public TfmBase {
    Q_OBJECT
public:
    explicit TtlQBPropertiesForm(QWidget* parent = nullptr);

    TtlQueryBuilderControlOwner* EditedObject() const { return FEditedObject; }
    TtlBaseSQLContext* SQLContext() const { return FSQLContext; }

    // True exactly when the dialog closed with OK; only then is anything written.
    bool Execute(TtlQueryBuilderControlOwner& object, TtlBaseSQLContext& context);

    // The close check: any result but Cancel validates first; a refusal shows its message in
    // the error box and keeps the dialog open with the input as typed.
    void done(int result) override;

protected:
    virtual void LoadFromObject() {}
    virtual void SaveToObject() {}
    // Raises with a message when an input is not acceptable; call FocusOnFault before raising.
    virtual void ValidateControls() {}

    // The control that the next refusal puts the focus on.
    void FocusOnFault(QWidget* control) { FFaultControl = control; }
    // The bottom panel "pButtons" with "bOk" (default) and "bCancel".
    QWidget* AddButtonPanel(QWidget* parent);
    QPushButton* bOk() const { return FbOk; }
    QPushButton* bCancel() const { return FbCancel; }

private:
    TtlQueryBuilderControlOwner* FEditedObject = nullptr;
    TtlBaseSQLContext* FSQLContext = nullptr;
    QWidget* FFaultControl = nullptr;
    QPushButton* FbOk = nullptr;
    QPushButton* FbCancel = nullptr;
};

using TtlQBPropertiesFormFactory = std::function<std::unique_ptr<TtlQBPropertiesForm>(QWidget* parent)>;

// Files the dialog under the name a provider answers (a later registration replaces it).
void RegisterPropertiesForm(const std::string& name, TtlQBPropertiesFormFactory factory);
// The dialog registered under the name; null for an unknown or empty name.
std::unique_ptr<TtlQBPropertiesForm> CreatePropertiesForm(const std::string& name, QWidget* parent = nullptr);

// Opens the dialog that the object's provider names, inside one update of the object; marks the
// object changed on OK. False when there is no dialog or it was cancelled.
bool ShowPropertiesDialog(TtlQueryBuilderControlOwner& object, QWidget* parent = nullptr);

} // namespace orvex
