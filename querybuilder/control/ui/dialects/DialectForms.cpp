/*
 * Fills the properties-form registry with one factory per dialect dialog, keyed by a name string,
 * so that a dialog can be made from its name and a parent widget. No dialog is built while
 * registering.
 */
#include "querybuilder/control/ui/dialects/DialectForms.h"

#include "querybuilder/control/ui/dialects/QueryPropsAccessForm.h"
#include "querybuilder/control/ui/dialects/QueryPropsDb2Form.h"
#include "querybuilder/control/ui/dialects/QueryPropsIbForm.h"
#include "querybuilder/control/ui/dialects/QueryPropsMSForm.h"
#include "querybuilder/control/ui/dialects/QueryPropsMYForm.h"
#include "querybuilder/control/ui/dialects/QueryPropsOracleForm.h"
#include "querybuilder/control/ui/dialects/QueryPropsPgForm.h"

namespace orvex {

template <class T> static void Register(const char* name)
{
    // The lambda captures nothing, so it stays valid after this call ends, and each run of it
    // makes a new dialog owned by the caller.
    RegisterPropertiesForm(name, [](QWidget* parent) { return std::make_unique<T>(parent); });
}

void RegisterDialectPropertiesForms()
{
    // The strings are lookup keys that the compiler does not check against the class beside them,
    // so a renamed dialog needs both changed.
    Register<TtlQueryPropsMSForm>("TtlQueryPropsMSForm");
    Register<TtlQueryPropsAccessForm>("TtlQueryPropsAccessForm");
    Register<TtlQueryPropsPgForm>("TtlQueryPropsPgForm");
    Register<TtlQueryPropsMYForm>("TtlQueryPropsMYForm");
    Register<TtlQueryPropsOracleForm>("TtlQueryPropsOracleForm");
    Register<TtlQueryPropsDb2Form>("TtlQueryPropsDb2Form");
    Register<TtlQueryPropsIbForm>("TtlQueryPropsIbForm");
    Register<TtlQueryPropsFbForm>("TtlQueryPropsFbForm");
}

} // namespace orvex
